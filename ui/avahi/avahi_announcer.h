// The announcements through Avahi's client, whatever loop serves its poll interface: one entry
// group holds every service under one name, a name taken elsewhere is given up for Avahi's
// alternative, and the client survives the daemon's absence and its restarts, putting the
// services out again whenever the daemon is back. Nothing here knows a toolkit.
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

class AvahiAnnouncer final : public Announcer {
 public:
  // poll: the loop's poll interface, which outlives the announcer; retries are posted to
  // application.
  AvahiAnnouncer(Application& application, const AvahiPoll* poll, std::string name,
                 AnnouncerEvents& events);
  ~AvahiAnnouncer() override;

  void add(const AnnouncedService& service) override;

 private:
  static void OnClient(AvahiClient* client, AvahiClientState state, void* self);
  static void OnGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self);

  void connect();
  void clientState(AvahiClient* client, AvahiClientState state);
  void groupState(AvahiEntryGroupState state);
  // Puts every service out under name_, in one group; a failure is reported through
  // notAnnounced.
  void publish(AvahiClient* client);
  void takeAlternativeName();
  void notAnnounced(const std::string& reason);

  Application& application_;
  const AvahiPoll* poll_;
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
