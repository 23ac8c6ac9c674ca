// The machine's own share of a late scan step, measured while the scan runs: a thread that
// waits for a time 10 ms away, again and again, as the scan's precise timer does (asleep until
// 1 ms before it, the least the timer wakes early, then spinning the rest), and notes how late
// it woke from its sleep and how late it came to the time. Where even this thread comes more
// than 1 ms late at its 99th percentile, a bound of 2 ms on the scan's 99th percentile says
// more of the machine than of the program.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace support {

struct Lateness {
  double came = 0;  // the 99th percentile of coming late to the time, microseconds
  double woke = 0;  // the 99th percentile of waking late from the sleep, microseconds
  std::size_t waits = 0;

  // Whether the machine let its waiting thread wake within 1 ms of its sleep's end and so come
  // to its times: a thread that came on time only by spinning through a late wake-up (the
  // scan's timer spins no longer than it wakes early) does not show a quiet machine.
  bool quiet() const { return came <= 1000 && woke <= 1000; }
  std::string text() const {
    char line[200];
    std::snprintf(line, sizeof line,
                  "meanwhile a thread waiting as the timer does came %.3f ms late at its 99th "
                  "percentile, woken %.3f ms late (%zu waits of 10 ms)",
                  came / 1000, woke / 1000, waits);
    return line;
  }
};

class WaitingThread {
 public:
  WaitingThread() : thread_([this] { run(); }) {}
  WaitingThread(const WaitingThread&) = delete;
  WaitingThread& operator=(const WaitingThread&) = delete;
  ~WaitingThread() { stop(); }

  // Ends the waits; what they saw.
  Lateness stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return {Percentile(came_), Percentile(woke_), came_.size()};
  }

 private:
  using Clock = std::chrono::steady_clock;

  static double Percentile(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
  }
  static double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
  }

  void run() {
    constexpr auto kEarly = std::chrono::milliseconds(1);
    while (running_) {
      const auto due = Clock::now() + std::chrono::milliseconds(10);
      std::this_thread::sleep_until(due - kEarly);
      woke_.push_back(Micros(Clock::now() - (due - kEarly)));
      while (Clock::now() < due) {
      }
      came_.push_back(Micros(Clock::now() - due));
    }
  }

  std::atomic<bool> running_{true};
  std::vector<double> came_;
  std::vector<double> woke_;
  std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace support
