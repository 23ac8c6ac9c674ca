// The Win32 listener on its own, for the Wine tests: an echo server in KARVEN's message loop.
//
//   listener_probe HOST PORT
//   listener_probe timers
//
// Prints "listening ADDRESS" (or the failure's message, exit 1), then echoes every connection's
// bytes back. While more than kHighWater bytes wait unsent for a connection its reading is
// paused, and a posted task resumes it once the system has taken them, so that a client that
// sends much and reads late drives the send queue, the pause and the posted tasks. A peer that
// ends its sending side is finished: it gets the rest of its echo, then the close. Each
// connection is printed as "connected N", and its end or reset as "closed N". Ends when its
// window closes.
//
// With "timers" it checks the timed tasks instead: three of 60, 20 and 0 ms posted at once
// print "timers 0ab" once they ran in the order they fell due, "on time" when none ran early,
// and the probe ends.
//
//   listener_probe precise [fallback]
//
// With "precise" it times the precise timers as a scan uses them: 200 waits of 10 ms, then 400
// of 1 ms, each due that long after the last one ran. It prints which waitable timer the
// system gave and whether the timer period was set, how late the waits ran (median, 99th
// percentile, least and most, in ms), "none early" or "early", and whether the timer period was
// given back once no timer waited. With "fallback" the timers are made as on a Windows without
// high-resolution waitable timers.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ui/win32/win32_ui.h"

namespace {

constexpr std::size_t kHighWater = 256 * 1024;

class Echo final : public ui::ListenerEvents {
 public:
  explicit Echo(ui::Application& application) : application_(application) {}
  void attach(ui::Listener& listener) { listener_ = &listener; }

  void connected(ui::ConnectionId connection) override {
    std::printf("connected %llu\n", static_cast<unsigned long long>(connection));
    std::fflush(stdout);
  }
  void received(ui::ConnectionId connection, std::string_view bytes) override {
    listener_->send(connection, bytes);
    if (listener_->unsent(connection) > kHighWater) {
      listener_->setReading(connection, false);
      resumeLater(connection);
    }
  }
  void ended(ui::ConnectionId connection) override {
    listener_->finish(connection);
    closed(connection);
  }
  void closed(ui::ConnectionId connection) override {
    std::printf("closed %llu\n", static_cast<unsigned long long>(connection));
    std::fflush(stdout);
  }

 private:
  void resumeLater(ui::ConnectionId connection) {
    application_.post([this, connection] {
      if (listener_->unsent(connection) > 0) return resumeLater(connection);
      listener_->setReading(connection, true);
    });
  }

  ui::Application& application_;
  ui::Listener* listener_ = nullptr;
};

}  // namespace

int Timers() {
  ui::win32::Win32Application application;
  application.setTitle("probe");
  std::unique_ptr<ui::Form> form = application.createForm();
  form->setCaption("timer probe");
  const ULONGLONG start = GetTickCount64();
  std::string order;
  bool onTime = true;
  const auto at = [&](char name, ULONGLONG due) {
    order += name;
    if (GetTickCount64() - start < due) onTime = false;
  };
  application.postAfter(60, [&] {
    at('b', 60);
    std::printf("timers %s%s\n", order.c_str(), onTime ? " on time" : " early");
    std::fflush(stdout);
    std::exit(0);
  });
  application.postAfter(20, [&] { at('a', 20); });
  application.postAfter(0, [&] { at('0', 0); });
  if (!order.empty()) std::printf("a timer ran inside postAfter\n");
  return application.run(*form);
}

// How late the waits ran, in ms: "median 0.210, p99 1.020, least 0.001, most 1.500".
std::string Lateness(std::vector<double> late) {
  std::sort(late.begin(), late.end());
  char text[120];
  std::snprintf(text, sizeof text, "median %.3f, p99 %.3f, least %.3f, most %.3f",
                late[late.size() / 2] / 1000, late[late.size() * 99 / 100] / 1000,
                late.front() / 1000, late.back() / 1000);
  return text;
}

int Precise(bool fallback) {
  ui::win32::Win32Application application;
  application.setTitle("probe");
  std::unique_ptr<ui::Form> form = application.createForm();
  form->setCaption("precise probe");
  if (fallback) application.preciseTimers().avoidHighResolution();
  struct Series {
    std::chrono::microseconds wait;
    std::size_t count;
    std::vector<double> late;  // microseconds
  };
  Series series[] = {{std::chrono::milliseconds(10), 200, {}},
                     {std::chrono::milliseconds(1), 400, {}}};
  std::size_t at = 0;
  bool early = false;
  bool periodWhileWaiting = false;
  ui::PreciseClock::time_point due;
  std::unique_ptr<ui::PreciseTimer> timer;
  timer = application.preciseTimer([&] {
    const auto now = ui::PreciseClock::now();
    early = early || now < due;
    series[at].late.push_back(std::chrono::duration<double, std::micro>(now - due).count());
    if (series[at].late.size() == series[at].count && ++at == std::size(series)) {
      // Once the loop is past this timer, none waits.
      application.post([&] {
        std::printf("precise: %s waitable timer, timer period %s while waiting\n",
                    application.preciseTimers().highResolution() ? "high-resolution" : "plain",
                    periodWhileWaiting ? "1 ms" : "untouched");
        for (const Series& s : series)
          std::printf("%lld ms: %zu waits, late %s\n",
                      static_cast<long long>(s.wait.count() / 1000), s.late.size(),
                      Lateness(s.late).c_str());
        std::printf("%s\n", early ? "early" : "none early");
        std::printf("timer period %s once none waits\n",
                    application.preciseTimers().periodSet() ? "still set" : "given back");
        std::fflush(stdout);
        std::exit(0);
      });
      return;
    }
    due = ui::PreciseClock::now() + series[at].wait;
    timer->start(due);
    periodWhileWaiting = periodWhileWaiting || application.preciseTimers().periodSet();
  });
  due = ui::PreciseClock::now() + series[0].wait;
  timer->start(due);
  periodWhileWaiting = application.preciseTimers().periodSet();
  return application.run(*form);
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "timers") return Timers();
  if (argc >= 2 && std::string(argv[1]) == "precise")
    return Precise(argc == 3 && std::string(argv[2]) == "fallback");
  if (argc != 3) {
    std::fprintf(stderr, "usage: listener_probe HOST PORT\n");
    return 2;
  }
  ui::win32::Win32Application application;
  application.setTitle("probe");
  std::unique_ptr<ui::Form> form = application.createForm();
  form->setCaption("listener probe");
  Echo echo(application);
  std::unique_ptr<ui::Listener> listener;
  try {
    listener = application.listen(argv[1], static_cast<std::uint16_t>(std::atoi(argv[2])), echo);
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
  echo.attach(*listener);
  std::printf("listening %s\n", listener->address().c_str());
  std::fflush(stdout);
  return application.run(*form);
}
