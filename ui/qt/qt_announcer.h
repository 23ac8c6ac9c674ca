// DNS-SD on Linux through the machine's responder, Avahi, with its client library driven by
// the window thread's own loop: Avahi's poll interface is served by Qt's socket notifiers and
// timers, so no thread of Avahi's runs beside the window's and nobody but avahi-daemon answers
// port 5353. The client survives the daemon's absence and its restarts: the services go out
// again whenever it is back.
#pragma once

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/watch.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/announcer.h"

namespace ui {

class Application;

// Avahi's poll interface on the Qt loop of the calling thread; every callback of Avahi's runs
// through Application::dispatch.
class QtAvahiPoll {
 public:
  explicit QtAvahiPoll(Application& application);
  QtAvahiPoll(const QtAvahiPoll&) = delete;
  QtAvahiPoll& operator=(const QtAvahiPoll&) = delete;

  const AvahiPoll* poll() const { return &poll_; }
  Application& application() { return application_; }

 private:
  Application& application_;
  AvahiPoll poll_{};
};

class QtAnnouncer final : public Announcer {
 public:
  QtAnnouncer(Application& application, std::string name, AnnouncerEvents& events);
  ~QtAnnouncer() override;

  void add(const AnnouncedService& service) override;

 private:
  static void OnClient(AvahiClient* client, AvahiClientState state, void* self);
  static void OnGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self);

  void connect();
  void clientState(AvahiClient* client, AvahiClientState state);
  void groupState(AvahiEntryGroupState state);
  // Puts every service out under name_, in one group; false after a failure it reported.
  void publish(AvahiClient* client);
  void takeAlternativeName();
  void notAnnounced(const std::string& reason);

  QtAvahiPoll poll_;
  std::string name_;
  AnnouncerEvents& events_;
  std::vector<AnnouncedService> services_;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  bool running_ = false;   // the client is connected to a running daemon
  bool reported_ = false;  // this outage was reported already
  // Tells a posted reconnection that the announcer is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
