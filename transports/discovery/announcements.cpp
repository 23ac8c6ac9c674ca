/*
 * Keeps the list of services to announce and hands it to an announcer that exists only while
 * announcing is on. The first service added, or a change of settings, creates the announcer and
 * gives it the whole list; later services go to it singly. Its answers come back through the
 * overridden callbacks.
 */
#include "transports/discovery/announcements.h"

#include <exception>

#include "transports/discovery/services.h"

namespace remote::discovery {

void Announcements::add(const std::string& host, const ui::AnnouncedService& service) {
  if (IsLoopback(host)) return;
  services_.push_back(service);
  // Still kept in the list, so that configure can send it once announcing is turned on.
  if (failed_ || !enabled_) return;
  if (!announcer_) {
    // start sends the whole list, this service included, hence the return.
    start();
    return;
  }
  announcer_->add(service);
}

void Announcements::start() {
  try {
    announcer_ = application_.announce(name_, *this);
  } catch (...) {
    failed_ = true;
    notAnnounced(ui::FailureText(std::current_exception()));
    return;
  }
  for (const ui::AnnouncedService& service : services_) announcer_->add(service);
}

void Announcements::configure(const std::string& description, bool enabled,
                              const std::string& taken) {
  desired_ = description.empty() ? defaultName_ : description;
  const std::string name = taken.empty() ? desired_ : taken;
  // After a conflict name_ holds the alternative, so the same description without taken still
  // counts as a change.
  if (name == name_ && enabled == enabled_) return;
  name_ = name;
  enabled_ = enabled;
  // Withdrawn first, with goodbyes, then announced again under the new name.
  announcer_.reset();
  if (enabled_ && !failed_ && !services_.empty()) start();
}

std::string Announcements::hostName() const {
  if (!enabled_) return {};
  if (!hostName_.empty()) return hostName_;
  const std::string name = ui::HostName();
  return name.substr(0, name.find('.')) + ".local";
}

void Announcements::announced(const std::string& name) {
  name_ = name;
  saidAnnounced_(name);
  if (saidTaken_) saidTaken_(name == desired_ ? std::string() : name);
}

void Announcements::notAnnounced(const std::string& reason) { saidNotAnnounced_(reason); }

}  // namespace remote::discovery
