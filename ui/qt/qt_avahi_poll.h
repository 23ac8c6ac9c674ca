// Avahi's poll interface on the Qt loop of the calling thread: watches are Qt's socket
// notifiers, timeouts its timers, and every callback of Avahi's runs through
// Application::dispatch, so no thread of Avahi's runs beside the window's.
#pragma once

#include <avahi-common/watch.h>

namespace ui {

class Application;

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

}  // namespace ui
