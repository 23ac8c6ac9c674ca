/*
 * Fills Avahi's table of poll functions so that its client runs on Qt's event loop. Each watch or
 * timeout takes the poll object from the table's userdata and reaches the application through it,
 * so the poll object must outlive them both. When a notifier or timer goes off, Avahi's callback
 * runs and may update or free the very object it was called for; the code around each callback
 * allows for that.
 */
#include "ui/qt/qt_avahi_poll.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "ui/avahi/avahi_library.h"
#include "ui/ui.h"

// Avahi's opaque watch and timeout, as this poll implements them.
struct AvahiWatch {
  ui::QtAvahiPoll* poll = nullptr;
  int fd = -1;
  // The event its callback was called for, while the callback runs; none outside it.
  AvahiWatchEvent fired = static_cast<AvahiWatchEvent>(0);
  bool* freed = nullptr;  // while the callback runs: set when the watch is freed inside it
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

void Fire(AvahiWatch* watch, AvahiWatchEvent event) {
  watch->poll->application().dispatch([watch, event] {
    // On the stack, not in the watch, so that it can still be read after WatchFree has deleted the
    // watch.
    bool freed = false;
    watch->freed = &freed;
    watch->fired = event;
    watch->callback(watch, watch->fd, event, watch->userdata);
    if (freed) return;  // the callback freed the watch
    watch->fired = static_cast<AvahiWatchEvent>(0);
    watch->freed = nullptr;
  });
}

// Hang-up and error have no notifier of their own: asking for either turns on the read notifier,
// and Fire then reports AVAHI_WATCH_IN.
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
  // A new notifier starts enabled; without this, an unrequested write notifier would fire whenever
  // the socket could take data.
  WatchUpdate(watch, event);
  return watch;
}

AvahiWatchEvent WatchGetEvents(AvahiWatch* watch) { return watch->fired; }

void WatchFree(AvahiWatch* watch) {
  if (watch->freed != nullptr) *watch->freed = true;
  for (QSocketNotifier* notifier : {watch->readable, watch->writable}) {
    // The notifier lives on until the loop deletes it, so it must be silenced first: its handler
    // holds the watch deleted below.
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
  // Rounded up so the timer does not fire early: 1500 microseconds ahead gives (1500 + 999) / 1000
  // = 2 ms. A time already past gives 0.
  const AvahiUsec wait = age >= 0 ? 0 : (-age + 999) / 1000;
  // The cap of one day, 86,400,000 ms, keeps the value within an int.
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
    // Nothing is read from the timeout after its callback starts, so the callback may free it.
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

}  // namespace

QtAvahiPoll::QtAvahiPoll(Application& application) : application_(application) {
  // WatchNew and TimeoutNew cast this back; a copied table would still point to the first object.
  poll_.userdata = this;
  poll_.watch_new = WatchNew;
  poll_.watch_update = WatchUpdate;
  poll_.watch_get_events = WatchGetEvents;
  poll_.watch_free = WatchFree;
  poll_.timeout_new = TimeoutNew;
  poll_.timeout_update = TimeoutUpdate;
  poll_.timeout_free = TimeoutFree;
}

}  // namespace ui
