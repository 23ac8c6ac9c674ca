// The precise timer on Qt: a single-shot QTimer of kind Qt::PreciseTimer that wakes the loop a
// little before the due time, and the rest waited out on the window thread, so that the task
// runs at its time and never before. How early it wakes follows how late the loop's recent
// wake-ups came (a loaded machine wakes a sleeping thread late): at least 1 ms, at most 4 ms.
#pragma once

#include <QTimer>
#include <functional>

#include "ui/precise_timer.h"

namespace ui {

class Application;

class QtPreciseTimer final : public PreciseTimer {
 public:
  QtPreciseTimer(Application& application, std::function<void()> task);
  void start(PreciseClock::time_point due) override;
  void stop() override;
  bool pending() const override { return pending_; }

 private:
  void wake();
  void arm();

  Application& application_;
  std::function<void()> task_;
  QTimer timer_;
  PreciseClock::time_point due_;
  PreciseClock::time_point wakeAt_;  // when the loop should wake for it
  bool pending_ = false;
  std::chrono::nanoseconds early_{std::chrono::milliseconds(1)};
  std::chrono::nanoseconds latest_[8] = {};  // how late the last wake-ups came
  unsigned next_ = 0;
};

}  // namespace ui
