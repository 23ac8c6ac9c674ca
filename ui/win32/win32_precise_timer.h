// The precise timers of karven.exe: one waitable timer of the system, high-resolution where
// Windows has them (from Windows 10 1803 on; else the system's timer period set to 1 ms while a
// timer waits, and given back once none does, since it costs the whole machine), which the
// message loop waits on beside the window messages. So every precise timer runs on the window
// thread, between two messages. It is set a little before the first due time, as early as the
// latest wake-ups came late (at most 4 ms), and the rest is waited out there.
#pragma once

#include <windows.h>

#include <functional>
#include <set>

#include "ui/precise_timer.h"

namespace ui {
class Application;
}

namespace ui::win32 {

class PreciseTimers;

class Win32PreciseTimer final : public PreciseTimer {
 public:
  Win32PreciseTimer(PreciseTimers& timers, std::function<void()> task);
  ~Win32PreciseTimer() override;
  void start(PreciseClock::time_point due) override;
  void stop() override;
  bool pending() const override { return pending_; }

 private:
  friend class PreciseTimers;
  PreciseTimers& timers_;
  std::function<void()> task_;
  PreciseClock::time_point due_;
  bool pending_ = false;
};

class PreciseTimers {
 public:
  explicit PreciseTimers(Application& application) : application_(application) {}
  PreciseTimers(const PreciseTimers&) = delete;
  PreciseTimers& operator=(const PreciseTimers&) = delete;
  ~PreciseTimers();

  // The handle the message loop waits on; nullptr until a timer was made.
  HANDLE handle() const { return handle_; }
  // Makes the waitable timer as on a Windows without high-resolution ones, so that the tests
  // run that path on a Windows that has them. Only before the first timer is made.
  void avoidHighResolution() { tryHighResolution_ = false; }
  bool highResolution() const { return highResolution_; }
  // Whether the system's timer period is set to 1 ms now.
  bool periodSet() const { return periodSet_; }
  // The handle was signalled: runs the timers that are due, and sets it for the next.
  void run();

 private:
  friend class Win32PreciseTimer;
  void add(Win32PreciseTimer* timer);
  void remove(Win32PreciseTimer* timer);
  void arm();

  Application& application_;
  HANDLE handle_ = nullptr;
  bool tryHighResolution_ = true;
  bool highResolution_ = false;
  bool periodSet_ = false;  // timeBeginPeriod(1) while a timer is pending, without high resolution
  std::set<Win32PreciseTimer*> timers_;
  PreciseClock::time_point wakeAt_;  // when the system should wake the loop
  std::chrono::nanoseconds early_{};
  std::chrono::nanoseconds latest_[8] = {};  // how late the last wake-ups came
  unsigned next_ = 0;
};

}  // namespace ui::win32
