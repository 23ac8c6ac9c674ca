#include "ui/win32/win32_precise_timer.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "ui/ui.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace ui::win32 {
namespace {

// The system wakes a waiting thread up to this much after a timer's time: it is woken this
// much before, and the rest waited out on the window thread.
constexpr std::chrono::nanoseconds kWakeEarlyHighResolution = std::chrono::microseconds(300);
constexpr std::chrono::nanoseconds kWakeEarly = std::chrono::microseconds(1000);
constexpr std::chrono::nanoseconds kMostEarly = std::chrono::microseconds(4000);
constexpr std::chrono::nanoseconds kMargin = std::chrono::microseconds(300);
// A wake-up further than this from the due time sets the timer again.
constexpr std::chrono::nanoseconds kLongestWait = std::chrono::microseconds(5000);

// The system's timer period, from winmm.dll looked up at run time: only Windows without
// high-resolution waitable timers needs it, and the program imports nothing more for it.
using TimePeriod = UINT(WINAPI*)(UINT);
TimePeriod PeriodFunction(const char* name) {
  HMODULE winmm = LoadLibraryW(L"winmm.dll");
  return winmm ? reinterpret_cast<TimePeriod>(reinterpret_cast<void*>(GetProcAddress(winmm, name)))
               : nullptr;
}
TimePeriod BeginPeriod() {
  static const TimePeriod function = PeriodFunction("timeBeginPeriod");
  return function;
}
TimePeriod EndPeriod() {
  static const TimePeriod function = PeriodFunction("timeEndPeriod");
  return function;
}

}  // namespace

Win32PreciseTimer::Win32PreciseTimer(PreciseTimers& timers, std::function<void()> task)
    : timers_(timers), task_(std::move(task)) {
  timers_.add(this);
}

Win32PreciseTimer::~Win32PreciseTimer() { timers_.remove(this); }

void Win32PreciseTimer::start(PreciseClock::time_point due) {
  due_ = due;
  pending_ = true;
  timers_.arm();
}

void Win32PreciseTimer::stop() {
  pending_ = false;
  timers_.arm();
}

PreciseTimers::~PreciseTimers() {
  if (periodSet_)
    if (TimePeriod end = EndPeriod()) end(1);
  if (handle_) CloseHandle(handle_);
}

void PreciseTimers::add(Win32PreciseTimer* timer) {
  if (handle_ == nullptr) {
    if (tryHighResolution_)
      handle_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                       TIMER_ALL_ACCESS);
    highResolution_ = handle_ != nullptr;
    if (handle_ == nullptr) handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (handle_ == nullptr) throw std::runtime_error("No waitable timer is left for a scan");
  }
  timers_.insert(timer);
}

void PreciseTimers::remove(Win32PreciseTimer* timer) {
  timers_.erase(timer);
  arm();
}

void PreciseTimers::arm() {
  if (handle_ == nullptr) return;
  const Win32PreciseTimer* next = nullptr;
  for (const Win32PreciseTimer* timer : timers_)
    if (timer->pending_ && (next == nullptr || timer->due_ < next->due_)) next = timer;
  if (next == nullptr) {
    CancelWaitableTimer(handle_);
    if (periodSet_)
      if (TimePeriod end = EndPeriod()) periodSet_ = end(1) != 0;
    return;
  }
  if (!highResolution_ && !periodSet_) {
    if (TimePeriod begin = BeginPeriod()) periodSet_ = begin(1) == 0;
  }
  const auto least = highResolution_ ? kWakeEarlyHighResolution : kWakeEarly;
  const auto early = std::max(early_, least);
  const auto now = PreciseClock::now();
  const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next->due_ - early - now);
  wakeAt_ = now + std::max(wait, std::chrono::nanoseconds(0));
  // A relative time, in 100 ns units, negative; at least one unit, so that it signals.
  LARGE_INTEGER relative;
  relative.QuadPart = -std::max<long long>(wait.count() / 100, 1);
  SetWaitableTimer(handle_, &relative, 0, nullptr, nullptr, FALSE);
}

void PreciseTimers::run() {
  std::vector<Win32PreciseTimer*> due;
  const auto now = PreciseClock::now();
  // How early the next wake-ups come: as late as the latest few came, and a margin.
  latest_[next_++ % std::size(latest_)] = std::max(now - wakeAt_, std::chrono::nanoseconds(0));
  early_ =
      std::min(*std::max_element(std::begin(latest_), std::end(latest_)) + kMargin, kMostEarly);
  for (Win32PreciseTimer* timer : timers_)
    if (timer->pending_ && timer->due_ - now <= kLongestWait) due.push_back(timer);
  std::sort(due.begin(), due.end(), [](const auto* a, const auto* b) { return a->due_ < b->due_; });
  for (Win32PreciseTimer* timer : due) {
    // A timer that an earlier one's task stopped, started again or removed is left alone.
    if (timers_.count(timer) == 0 || !timer->pending_ ||
        timer->due_ - PreciseClock::now() > kLongestWait)
      continue;
    while (PreciseClock::now() < timer->due_) {
      // The last milliseconds: no timer of the system is this fine.
    }
    timer->pending_ = false;
    application_.dispatch(timer->task_);
  }
  arm();
}

}  // namespace ui::win32
