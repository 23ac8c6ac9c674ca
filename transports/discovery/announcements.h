// When KARVEN announces what it serves: the services of one program under one instance name,
// through the machine's responder once the first service on an address other than loopback is
// added, and withdrawn at the end. What the responder does is said through the callbacks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/announcer.h"
#include "ui/ui.h"

namespace remote::discovery {

class Announcements final : public ui::AnnouncerEvents {
 public:
  // announced: the name the services went out under; notAnnounced: why they did not.
  using Said = std::function<void(const std::string& text)>;
  Announcements(ui::Application& application, std::string name, Said announced, Said notAnnounced)
      : application_(application),
        name_(std::move(name)),
        saidAnnounced_(std::move(announced)),
        saidNotAnnounced_(std::move(notAnnounced)) {}

  // Announces service, listening on host; nothing for a loopback host, which nobody that
  // hears the announcement could reach.
  void add(const std::string& host, const ui::AnnouncedService& service);
  const std::string& name() const { return name_; }

  void announced(const std::string& name) override;
  void notAnnounced(const std::string& reason) override;

 private:
  ui::Application& application_;
  std::string name_;
  Said saidAnnounced_;
  Said saidNotAnnounced_;
  std::unique_ptr<ui::Announcer> announcer_;
  bool failed_ = false;  // the platform cannot announce at all: said once
};

}  // namespace remote::discovery
