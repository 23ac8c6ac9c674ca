#include "transports/discovery/announcements.h"

#include <exception>

#include "transports/discovery/services.h"

namespace remote::discovery {

void Announcements::add(const std::string& host, const ui::AnnouncedService& service) {
  if (IsLoopback(host) || failed_) return;
  if (!announcer_) {
    try {
      announcer_ = application_.announce(name_, *this);
    } catch (...) {
      failed_ = true;
      notAnnounced(ui::FailureText(std::current_exception()));
      return;
    }
  }
  announcer_->add(service);
}

void Announcements::announced(const std::string& name) {
  name_ = name;
  saidAnnounced_(name);
}

void Announcements::notAnnounced(const std::string& reason) { saidNotAnnounced_(reason); }

}  // namespace remote::discovery
