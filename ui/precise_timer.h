// A one-shot timer for work whose timing the instrument promises, such as a scan's dwell: it
// falls due at an absolute time of the steady clock, so that a chain of them keeps no slop of
// its own, and never runs before that time. The task runs on the window thread, through the
// application's dispatch, as any other event of the loop.
#pragma once

#include <chrono>

namespace ui {

using PreciseClock = std::chrono::steady_clock;

class PreciseTimer {
 public:
  PreciseTimer() = default;
  PreciseTimer(const PreciseTimer&) = delete;
  PreciseTimer& operator=(const PreciseTimer&) = delete;
  virtual ~PreciseTimer() = default;

  // Runs the task once at due or as soon after as the loop can; a start while one is pending
  // replaces it. A due time already past runs it in a later event, never inside this call.
  virtual void start(PreciseClock::time_point due) = 0;
  // The pending run, if any, does not happen.
  virtual void stop() = 0;
  virtual bool pending() const = 0;
};

}  // namespace ui
