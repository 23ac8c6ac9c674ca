#include "ui/qt/qt_precise_timer.h"

#include <algorithm>
#include <iterator>

#include "ui/ui.h"

namespace ui {
namespace {

// Qt's loop wakes up to about a millisecond after a timer's time on an idle machine, more on a
// loaded one: it is woken at least this much before, and at most this much.
constexpr std::chrono::nanoseconds kLeastEarly = std::chrono::microseconds(1000);
constexpr std::chrono::nanoseconds kMostEarly = std::chrono::microseconds(4000);
// Beyond the latest wake-ups' lateness, a margin.
constexpr std::chrono::nanoseconds kMargin = std::chrono::microseconds(300);
// A wake-up this much earlier than planned is too early to wait out: the timer is set again.
constexpr std::chrono::nanoseconds kTooEarly = std::chrono::microseconds(1000);

}  // namespace

QtPreciseTimer::QtPreciseTimer(Application& application, std::function<void()> task)
    : application_(application), task_(std::move(task)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] { wake(); });
}

void QtPreciseTimer::start(PreciseClock::time_point due) {
  due_ = due;
  pending_ = true;
  arm();
}

void QtPreciseTimer::arm() {
  const auto now = PreciseClock::now();
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due_ - early_ - now);
  const auto milliseconds = std::max<long long>(wait.count(), 0);
  wakeAt_ = now + std::chrono::milliseconds(milliseconds);
  timer_.start(static_cast<int>(milliseconds));
}

void QtPreciseTimer::stop() {
  pending_ = false;
  timer_.stop();
}

void QtPreciseTimer::wake() {
  if (!pending_) return;
  const auto now = PreciseClock::now();
  if (wakeAt_ - now > kTooEarly && due_ - now > kTooEarly) {
    arm();
    return;
  }
  // How early the next wake-ups come: as late as the latest few came, and a margin.
  latest_[next_++ % std::size(latest_)] = std::max(now - wakeAt_, std::chrono::nanoseconds(0));
  early_ = std::clamp(*std::max_element(std::begin(latest_), std::end(latest_)) + kMargin,
                      kLeastEarly, kMostEarly);
  while (PreciseClock::now() < due_) {
    // The last milliseconds: no timer of the loop is this fine.
  }
  pending_ = false;
  application_.dispatch(task_);
}

}  // namespace ui
