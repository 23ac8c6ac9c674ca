#include "ui/qt/qt_announcer.h"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>
#include <dlfcn.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "ui/ui.h"

// Avahi's opaque watch and timeout, as this poll implements them.
struct AvahiWatch {
  ui::QtAvahiPoll* poll = nullptr;
  int fd = -1;
  AvahiWatchEvent fired = static_cast<AvahiWatchEvent>(0);  // what the running callback saw
  AvahiWatchCallback callback = nullptr;
  void* userdata = nullptr;
  // Released with deleteLater: Avahi may free a watch inside its own callback.
  QSocketNotifier* readable = nullptr;
  QSocketNotifier* writable = nullptr;
};

struct AvahiTimeout {
  ui::QtAvahiPoll* poll = nullptr;
  AvahiTimeoutCallback callback = nullptr;
  void* userdata = nullptr;
  QTimer* timer = nullptr;
};

namespace ui {
namespace {

// The client library is loaded only when something is announced: a program that announces
// nothing (remote control off) maps neither it nor its pages.
struct AvahiApi {
  decltype(&::avahi_age) age = nullptr;
  decltype(&::avahi_alternative_service_name) alternative_service_name = nullptr;
  decltype(&::avahi_free) free = nullptr;
  decltype(&::avahi_strerror) strerror = nullptr;
  decltype(&::avahi_string_list_add_pair) string_list_add_pair = nullptr;
  decltype(&::avahi_string_list_free) string_list_free = nullptr;
  decltype(&::avahi_client_errno) client_errno = nullptr;
  decltype(&::avahi_client_free) client_free = nullptr;
  decltype(&::avahi_client_get_host_name_fqdn) client_get_host_name_fqdn = nullptr;
  decltype(&::avahi_client_new) client_new = nullptr;
  decltype(&::avahi_entry_group_add_service_strlst) entry_group_add_service_strlst = nullptr;
  decltype(&::avahi_entry_group_commit) entry_group_commit = nullptr;
  decltype(&::avahi_entry_group_new) entry_group_new = nullptr;
  decltype(&::avahi_entry_group_reset) entry_group_reset = nullptr;
};

// Null, with the reason in why, where the library or one of its functions is missing.
const AvahiApi* LoadAvahi(std::string* why) {
  static std::string failure;
  static const AvahiApi* loaded = []() -> const AvahiApi* {
    void* library = dlopen("libavahi-client.so.3", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      failure = dlerror();
      return nullptr;
    }
    static AvahiApi api;
    const auto Bind = [library]<typename F>(F& function, const char* name) {
      function = reinterpret_cast<F>(dlsym(library, name));
      return function != nullptr;
    };
    if (Bind(api.age, "avahi_age") &&
        Bind(api.alternative_service_name, "avahi_alternative_service_name") &&
        Bind(api.free, "avahi_free") && Bind(api.strerror, "avahi_strerror") &&
        Bind(api.string_list_add_pair, "avahi_string_list_add_pair") &&
        Bind(api.string_list_free, "avahi_string_list_free") &&
        Bind(api.client_errno, "avahi_client_errno") &&
        Bind(api.client_free, "avahi_client_free") &&
        Bind(api.client_get_host_name_fqdn, "avahi_client_get_host_name_fqdn") &&
        Bind(api.client_new, "avahi_client_new") &&
        Bind(api.entry_group_add_service_strlst, "avahi_entry_group_add_service_strlst") &&
        Bind(api.entry_group_commit, "avahi_entry_group_commit") &&
        Bind(api.entry_group_new, "avahi_entry_group_new") &&
        Bind(api.entry_group_reset, "avahi_entry_group_reset"))
      return &api;
    failure = dlerror();
    return nullptr;
  }();
  if (loaded == nullptr && why != nullptr) *why = failure;
  return loaded;
}

// Called only once LoadAvahi has succeeded: every Avahi object comes from its functions.
const AvahiApi& Avahi() { return *LoadAvahi(nullptr); }

// How often a client that could not be made at all is tried again.
constexpr int kRetryMilliseconds = 5000;

void Fire(AvahiWatch* watch, AvahiWatchEvent event) {
  watch->fired = event;
  // Copies: the callback may free the watch.
  const AvahiWatchCallback callback = watch->callback;
  void* const userdata = watch->userdata;
  const int fd = watch->fd;
  watch->poll->application().dispatch([=] { callback(watch, fd, event, userdata); });
}

void WatchUpdate(AvahiWatch* watch, AvahiWatchEvent event) {
  watch->readable->setEnabled((event & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP | AVAHI_WATCH_ERR)) != 0);
  watch->writable->setEnabled((event & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* WatchNew(const AvahiPoll* api, int fd, AvahiWatchEvent event,
                     AvahiWatchCallback callback, void* userdata) {
  auto* watch = new AvahiWatch;
  watch->poll = static_cast<QtAvahiPoll*>(api->userdata);
  watch->fd = fd;
  watch->callback = callback;
  watch->userdata = userdata;
  watch->readable = new QSocketNotifier(fd, QSocketNotifier::Read);
  watch->writable = new QSocketNotifier(fd, QSocketNotifier::Write);
  QObject::connect(watch->readable, &QSocketNotifier::activated,
                   [watch] { Fire(watch, AVAHI_WATCH_IN); });
  QObject::connect(watch->writable, &QSocketNotifier::activated,
                   [watch] { Fire(watch, AVAHI_WATCH_OUT); });
  WatchUpdate(watch, event);
  return watch;
}

AvahiWatchEvent WatchGetEvents(AvahiWatch* watch) { return watch->fired; }

void WatchFree(AvahiWatch* watch) {
  for (QSocketNotifier* notifier : {watch->readable, watch->writable}) {
    notifier->setEnabled(false);
    QObject::disconnect(notifier, nullptr, nullptr, nullptr);
    notifier->deleteLater();
  }
  delete watch;
}

void TimeoutUpdate(AvahiTimeout* timeout, const struct timeval* when) {
  if (when == nullptr) {
    timeout->timer->stop();
    return;
  }
  // The age: how long ago when was, in microseconds; negative for a time to come.
  const AvahiUsec age = Avahi().age(when);
  const AvahiUsec wait = age >= 0 ? 0 : (-age + 999) / 1000;
  timeout->timer->start(static_cast<int>(std::min<AvahiUsec>(wait, 24 * 3600 * 1000)));
}

AvahiTimeout* TimeoutNew(const AvahiPoll* api, const struct timeval* when,
                         AvahiTimeoutCallback callback, void* userdata) {
  auto* timeout = new AvahiTimeout;
  timeout->poll = static_cast<QtAvahiPoll*>(api->userdata);
  timeout->callback = callback;
  timeout->userdata = userdata;
  timeout->timer = new QTimer;
  timeout->timer->setSingleShot(true);
  QObject::connect(timeout->timer, &QTimer::timeout, [timeout] {
    const AvahiTimeoutCallback call = timeout->callback;
    void* const userdata = timeout->userdata;
    timeout->poll->application().dispatch([=] { call(timeout, userdata); });
  });
  TimeoutUpdate(timeout, when);
  return timeout;
}

void TimeoutFree(AvahiTimeout* timeout) {
  timeout->timer->stop();
  QObject::disconnect(timeout->timer, nullptr, nullptr, nullptr);
  timeout->timer->deleteLater();
  delete timeout;
}

std::string ErrorText(int error) { return Avahi().strerror(error); }

}  // namespace

QtAvahiPoll::QtAvahiPoll(Application& application) : application_(application) {
  poll_.userdata = this;
  poll_.watch_new = WatchNew;
  poll_.watch_update = WatchUpdate;
  poll_.watch_get_events = WatchGetEvents;
  poll_.watch_free = WatchFree;
  poll_.timeout_new = TimeoutNew;
  poll_.timeout_update = TimeoutUpdate;
  poll_.timeout_free = TimeoutFree;
}

QtAnnouncer::QtAnnouncer(Application& application, std::string name, AnnouncerEvents& events)
    : poll_(application), name_(std::move(name)), events_(events) {
  connect();
}

QtAnnouncer::~QtAnnouncer() {
  *alive_ = false;
  // Freeing the client frees its group: the daemon withdraws the services with goodbyes.
  if (client_ != nullptr) Avahi().client_free(client_);
}

void QtAnnouncer::connect() {
  std::string why;
  if (LoadAvahi(&why) == nullptr) {
    // Nothing to try again: the library stays missing until it is installed.
    notAnnounced("no Avahi client library (" + why + ")");
    return;
  }
  int error = 0;
  // Without the daemon the client waits for it (connecting) instead of failing.
  client_ = Avahi().client_new(poll_.poll(), AVAHI_CLIENT_NO_FAIL, OnClient, this, &error);
  if (client_ != nullptr) return;
  // Without even the system's D-Bus the client cannot wait for the daemon: it tries again.
  notAnnounced("no D-Bus system bus to reach avahi-daemon through (" + ErrorText(error) + ")");
  poll_.application().postAfter(kRetryMilliseconds, [this, alive = alive_] {
    if (*alive && client_ == nullptr) connect();
  });
}

void QtAnnouncer::add(const AnnouncedService& service) {
  services_.push_back(service);
  if (running_ && client_ != nullptr) publish(client_);
}

void QtAnnouncer::OnClient(AvahiClient* client, AvahiClientState state, void* self) {
  static_cast<QtAnnouncer*>(self)->clientState(client, state);
}

void QtAnnouncer::OnGroup(AvahiEntryGroup* /*group*/, AvahiEntryGroupState state, void* self) {
  static_cast<QtAnnouncer*>(self)->groupState(state);
}

void QtAnnouncer::clientState(AvahiClient* client, AvahiClientState state) {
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
      poll_.application().post([this, alive = alive_] {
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

void QtAnnouncer::publish(AvahiClient* client) {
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

void QtAnnouncer::groupState(AvahiEntryGroupState state) {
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

void QtAnnouncer::takeAlternativeName() {
  char* alternative = Avahi().alternative_service_name(name_.c_str());
  if (alternative == nullptr) return;
  name_ = alternative;
  Avahi().free(alternative);
}

void QtAnnouncer::notAnnounced(const std::string& reason) {
  if (reported_) return;
  reported_ = true;
  events_.notAnnounced(reason);
}

}  // namespace ui
