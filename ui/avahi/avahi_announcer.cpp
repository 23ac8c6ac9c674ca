#include "ui/avahi/avahi_announcer.h"

#include "ui/avahi/avahi_library.h"
#include "ui/ui.h"

namespace ui {
namespace {

// How often a client that could not be made at all is tried again.
constexpr int kRetryMilliseconds = 5000;

std::string ErrorText(int error) { return Avahi().strerror(error); }

}  // namespace

AvahiAnnouncer::AvahiAnnouncer(Application& application, const AvahiPoll* poll, std::string name,
                               AnnouncerEvents& events)
    : application_(application), poll_(poll), name_(std::move(name)), events_(events) {
  connect();
}

AvahiAnnouncer::~AvahiAnnouncer() {
  *alive_ = false;
  // Freeing the client frees its group: the daemon withdraws the services with goodbyes.
  if (client_ != nullptr) Avahi().client_free(client_);
}

void AvahiAnnouncer::connect() {
  std::string why;
  if (LoadAvahi(&why) == nullptr) {
    // Nothing to try again: the library stays missing until it is installed.
    notAnnounced("no Avahi client library (" + why + ")");
    return;
  }
  int error = 0;
  // Without the daemon the client waits for it (connecting) instead of failing.
  client_ = Avahi().client_new(poll_, AVAHI_CLIENT_NO_FAIL, OnClient, this, &error);
  if (client_ != nullptr) return;
  // Without even the system's D-Bus the client cannot wait for the daemon: it tries again.
  notAnnounced("no D-Bus system bus to reach avahi-daemon through (" + ErrorText(error) + ")");
  application_.postAfter(kRetryMilliseconds, [this, alive = alive_] {
    if (*alive && client_ == nullptr) connect();
  });
}

void AvahiAnnouncer::add(const AnnouncedService& service) {
  services_.push_back(service);
  if (running_ && client_ != nullptr) publish(client_);
}

void AvahiAnnouncer::OnClient(AvahiClient* client, AvahiClientState state, void* self) {
  static_cast<AvahiAnnouncer*>(self)->clientState(client, state);
}

void AvahiAnnouncer::OnGroup(AvahiEntryGroup* /*group*/, AvahiEntryGroupState state, void* self) {
  static_cast<AvahiAnnouncer*>(self)->groupState(state);
}

void AvahiAnnouncer::clientState(AvahiClient* client, AvahiClientState state) {
  // Called from inside avahi_client_new too, before client_ is set: the client is the argument.
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING: {
      running_ = true;
      // The host name as the daemon holds it now: after a conflict, its alternative.
      if (const char* fqdn = Avahi().client_get_host_name_fqdn(client)) events_.hostNamed(fqdn);
      publish(client);
      break;
    }
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The daemon's host name changes: the services go out again once it runs.
      running_ = false;
      if (group_ != nullptr) Avahi().entry_group_reset(group_);
      break;
    case AVAHI_CLIENT_CONNECTING:
      running_ = false;
      notAnnounced("avahi-daemon is not running");
      break;
    case AVAHI_CLIENT_FAILURE: {
      running_ = false;
      const int error = Avahi().client_errno(client);
      notAnnounced(error == AVAHI_ERR_DISCONNECTED ? "avahi-daemon stopped" : ErrorText(error));
      if (error != AVAHI_ERR_DISCONNECTED) break;
      // The daemon went away: a new client waits for it to come back. Not from inside the old
      // client's own callback.
      application_.post([this, alive = alive_] {
        if (!*alive) return;
        if (client_ != nullptr) Avahi().client_free(client_);
        client_ = nullptr;
        group_ = nullptr;  // freed with its client
        connect();
      });
      break;
    }
  }
}

void AvahiAnnouncer::publish(AvahiClient* client) {
  if (services_.empty()) return;
  if (group_ == nullptr) {
    group_ = Avahi().entry_group_new(client, OnGroup, this);
    if (group_ == nullptr) {
      notAnnounced(ErrorText(Avahi().client_errno(client)));
      return;
    }
  } else {
    Avahi().entry_group_reset(group_);
  }
  // A name that another service of this machine holds is known at once; one on the network
  // only later, as the group's collision.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int error = 0;
    for (const AnnouncedService& service : services_) {
      AvahiStringList* txt = nullptr;
      for (const auto& [key, value] : service.txt)
        txt = Avahi().string_list_add_pair(txt, key.c_str(), value.c_str());
      // avahi_string_list_add_pair prepends, and Avahi writes its lists last item first: built
      // so, the record goes out in the order given, txtvers first as LXI RULE 10.4.3.6 asks.
      error = Avahi().entry_group_add_service_strlst(
          group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
          name_.c_str(), service.type.c_str(), nullptr, nullptr, service.port, txt);
      Avahi().string_list_free(txt);
      if (error < 0) break;
    }
    if (error == AVAHI_ERR_COLLISION) {
      Avahi().entry_group_reset(group_);
      takeAlternativeName();
      continue;
    }
    if (error >= 0) error = Avahi().entry_group_commit(group_);
    if (error < 0) notAnnounced(ErrorText(error));
    return;
  }
  notAnnounced("no free instance name");
}

void AvahiAnnouncer::groupState(AvahiEntryGroupState state) {
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      reported_ = false;
      events_.announced(name_);
      break;
    case AVAHI_ENTRY_GROUP_COLLISION:
      takeAlternativeName();
      if (running_ && client_ != nullptr) publish(client_);
      break;
    case AVAHI_ENTRY_GROUP_FAILURE:
      if (client_ != nullptr) notAnnounced(ErrorText(Avahi().client_errno(client_)));
      break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING: break;
  }
}

void AvahiAnnouncer::takeAlternativeName() {
  char* alternative = Avahi().alternative_service_name(name_.c_str());
  if (alternative == nullptr) return;
  name_ = alternative;
  Avahi().free(alternative);
}

void AvahiAnnouncer::notAnnounced(const std::string& reason) {
  if (reported_) return;
  reported_ = true;
  events_.notAnnounced(reason);
}

}  // namespace ui
