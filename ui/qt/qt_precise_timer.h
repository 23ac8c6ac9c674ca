// The precise timer on Qt: a single-shot QTimer of kind Qt::PreciseTimer that wakes the loop a
// little before the due time, and the last fraction of a millisecond waited out on the window
// thread, so that the task runs at its time and never before.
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

  Application& application_;
  std::function<void()> task_;
  QTimer timer_;
  PreciseClock::time_point due_;
  bool pending_ = false;
};

}  // namespace ui
