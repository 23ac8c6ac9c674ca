#include "ui/qt/qt_precise_timer.h"

#include <algorithm>

#include "ui/ui.h"

namespace ui {
namespace {

// Qt's loop wakes up to about a millisecond after a timer's time: it is woken this much
// before, and the rest is waited out.
constexpr auto kWakeEarly = std::chrono::microseconds(1000);
// A wake-up this far from the due time is too early to wait out: the timer is set again.
constexpr auto kLongestWait = std::chrono::microseconds(2500);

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
  const auto wait =
      std::chrono::duration_cast<std::chrono::milliseconds>(due - kWakeEarly - PreciseClock::now());
  timer_.start(static_cast<int>(std::max<long long>(wait.count(), 0)));
}

void QtPreciseTimer::stop() {
  pending_ = false;
  timer_.stop();
}

void QtPreciseTimer::wake() {
  if (!pending_) return;
  const auto left = due_ - PreciseClock::now();
  if (left > kLongestWait) {
    start(due_);
    return;
  }
  while (PreciseClock::now() < due_) {
    // The last fraction of a millisecond: no timer of the loop is this fine.
  }
  pending_ = false;
  application_.dispatch(task_);
}

}  // namespace ui
