// DNS-SD on Linux through the machine's responder, Avahi, with its client library driven by
// the window thread's own loop: Avahi's poll interface is served by Qt's socket notifiers and
// timers (qt_avahi_poll.h), so no thread of Avahi's runs beside the window's and nobody but
// avahi-daemon answers port 5353; what goes out when is ui/avahi/avahi_announcer.h's.
#pragma once

#include <string>
#include <utility>

#include "ui/announcer.h"
#include "ui/avahi/avahi_announcer.h"
#include "ui/qt/qt_avahi_poll.h"

namespace ui {

class QtAnnouncer final : public Announcer {
 public:
  QtAnnouncer(Application& application, std::string name, AnnouncerEvents& events)
      : poll_(application), announcer_(application, poll_.poll(), std::move(name), events) {}

  void add(const AnnouncedService& service) override { announcer_.add(service); }

 private:
  QtAvahiPoll poll_;  // outlives the announcer, whose client uses it to its end
  AvahiAnnouncer announcer_;
};

}  // namespace ui
