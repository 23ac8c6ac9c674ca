// When KARVEN announces what it serves: the services of one program under one instance name,
// through the machine's responder once the first service on an address other than loopback is
// added, and withdrawn at the end. What the responder does is said through the callbacks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/announcer.h"
#include "ui/ui.h"

namespace remote::discovery {

class Announcements final : public ui::AnnouncerEvents {
 public:
  // announced: the name the services went out under; notAnnounced: why they did not.
  using Said = std::function<void(const std::string& text)>;
  Announcements(ui::Application& application, std::string name, Said announced, Said notAnnounced)
      : application_(application),
        name_(name),
        defaultName_(name),
        desired_(std::move(name)),
        saidAnnounced_(std::move(announced)),
        saidNotAnnounced_(std::move(notAnnounced)) {}

  // Announces service, listening on host; nothing for a loopback host, which nobody that
  // hears the announcement could reach.
  void add(const std::string& host, const ui::AnnouncedService& service);
  // The service name as announced: the name asked for, or the responder's alternative.
  const std::string& name() const { return name_; }
  // The name asked for by default, which an empty description comes back to.
  const std::string& defaultName() const { return defaultName_; }
  // Whether the services go out on the network (--no-announce, the LAN page: no).
  bool enabled() const { return enabled_; }
  // The services under another name (empty: the default), or on or off: every service is
  // withdrawn and, where announcing, announced again at once, so that browsers see the
  // changed description without waiting for the records to expire.
  // taken: the name a conflict gave them before, asked for in place of the description's.
  void configure(const std::string& description, bool enabled, const std::string& taken = {});
  // Told the name a conflict gave the services, whenever it changes; empty once they hold the
  // name asked for again. Kept, it is asked for at the next start, so that the instrument
  // keeps the name the network knows it by.
  void onTaken(Said taken) { saidTaken_ = std::move(taken); }

  // The name the network knows this machine by: the responder's mDNS name once it has said
  // it, "bench3.local" until then; empty while nothing is announced.
  std::string hostName() const;

  void announced(const std::string& name) override;
  void notAnnounced(const std::string& reason) override;
  void hostNamed(const std::string& name) override { hostName_ = name; }

 private:
  // Goes out with every service added so far, under name_.
  void start();

  ui::Application& application_;
  std::string name_;
  std::string defaultName_;
  std::string desired_;                         // the description, or the default
  std::vector<ui::AnnouncedService> services_;  // on addresses others reach
  bool enabled_ = true;
  std::string hostName_;
  Said saidAnnounced_;
  Said saidNotAnnounced_;
  Said saidTaken_;
  std::unique_ptr<ui::Announcer> announcer_;
  bool failed_ = false;  // the platform cannot announce at all: said once
};

}  // namespace remote::discovery
