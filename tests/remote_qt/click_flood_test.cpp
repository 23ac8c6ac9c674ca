// karven-sim's windows with remote control on a real X server (Xvfb), one client flooding it
// with lines, and real clicks on channel 13 from xdotool. How long each click waited is read
// from the X server's own time stamp of the button release, which is the monotonic clock in
// milliseconds: the wait is the time from the release to the indicator's handler.
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QMouseEvent>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/board_view/board_view.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "tests/remote_qt/loopback_client.h"
#include "transports/raw/server.h"
#include "ui/qt/qt_ui.h"

namespace {

// The operator's bound. A build with AddressSanitizer serves the flood at about half the speed
// of the release build; there the test checks the same path with twice the bound.
#ifdef __SANITIZE_ADDRESS__
constexpr double kLimitMs = 40;
#else
constexpr double kLimitMs = 20;
#endif
constexpr int kClicks = 5;

long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Records the wait of each button release on the watched widget.
// Watches the releases over one control on the widget that paints it.
class ReleaseWatch : public QObject {
 public:
  explicit ReleaseWatch(QRect over) : over_(over) {}
  std::vector<long> waits;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        over_.contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      // X time is 32 bits of milliseconds; the difference is small and signed.
      const auto stamp = static_cast<std::uint32_t>(static_cast<QMouseEvent*>(event)->timestamp());
      waits.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(MonotonicMs()) - stamp));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QRect over_;
};

// A client that sends pipelined lines as fast as the server takes them and reads what comes
// back; it stops when told, after kMaxLines lines or after kMaxSeconds. Each line is a bank
// write and a query that answers two bytes, so that a flooder starved of CPU by other tests
// never comes near the 1 MiB of unread answers for which the server drops a client.
class Flooder {
 public:
  static constexpr long kMaxLines = 2'000'000;
  static constexpr int kMaxSeconds = 30;

  explicit Flooder(int port) : thread_([this, port] { run(port); }) {}
  ~Flooder() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long lines() const { return lines_; }      // lines sent, in whole batches
  long answers() const { return answers_; }  // answer lines read, one per line served
  bool connected() const { return connected_; }
  bool dropped() const { return dropped_; }

 private:
  void run(int port) {
    const int fd = remote_test::ConnectLoopback(port, {0, 1000});
    if (fd < 0) return;
    connected_ = true;
    std::string batch;
    for (int i = 0; i < 100; ++i) batch += "CHAN 0,(@160:167);CHAN? (@13)\n";
    std::vector<char> answers(1 << 20);
    std::size_t at = 0;
    const long end = MonotonicMs() + kMaxSeconds * 1000L;
    while (!stop_ && lines_ < kMaxLines && MonotonicMs() < end) {
      const ssize_t n = send(fd, batch.data() + at, batch.size() - at, MSG_NOSIGNAL);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
        if (at == batch.size()) {
          at = 0;
          lines_ += 100;
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        dropped_ = true;
        break;
      }
      ssize_t got = 0;
      while ((got = recv(fd, answers.data(), answers.size(), MSG_DONTWAIT)) > 0)
        answers_ += std::count(answers.data(), answers.data() + got, '\n');
      if (got == 0) {  // the server closed the connection
        dropped_ = true;
        break;
      }
    }
    close(fd);
  }

  std::atomic<bool> stop_{false};
  std::atomic<long> lines_{0};
  std::atomic<long> answers_{0};
  std::atomic<bool> connected_{false};
  std::atomic<bool> dropped_{false};
  std::thread thread_;
};

}  // namespace

class ClickFloodTest : public QObject {
  Q_OBJECT

 private slots:
  void clicksStayPromptDuringAFlood() {
    ui::QtApplication application("karven-sim");
    application.setTitle("KARVEN");
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(application, registry, board);
    board_view::BoardView boardView(application, board, form);
    application.showMainForm(form.form());
    boardView.showBeside(*ui::QtWidget(form.form()));
    QWidget* window = ui::QtWidget(form.form());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    remote::Server server(application, form, "SIM");
    server.listen("127.0.0.1", 0);
    const std::string address = server.address();
    const int port = std::stoi(address.substr(address.rfind(':') + 1));

    const ui::QtPlace indicator = ui::QtPlaceOf(*form.ChannelImages[13]);
    QVERIFY(indicator.widget != nullptr);
    ReleaseWatch watch(indicator.rect);
    indicator.widget->installEventFilter(&watch);
    auto click = [&] {
      const std::size_t before = watch.waits.size();
      QProcess xdotool;
      xdotool.start("xdotool", {"mousemove", "--window", QString::number(window->winId()), "45",
                                "195", "click", "1"});
      QTRY_VERIFY_WITH_TIMEOUT(watch.waits.size() > before, 5000);
      QTRY_VERIFY(xdotool.state() == QProcess::NotRunning);
    };

    click();  // idle: the X time stamp and the monotonic clock agree
    QVERIFY(!watch.waits.empty());
    const long idle = watch.waits.back();
    QVERIFY2(idle >= -2 && idle <= kLimitMs, std::to_string(idle).c_str());

    Flooder flooder(port);
    QTRY_VERIFY(flooder.connected());
    QTest::qWait(1000);
    // The flood is measured by what the server served while the clicks went on: the client's
    // sending stalls as soon as the loopback's buffers are full, which a slow build reaches in
    // the first second.
    const long before = flooder.answers();
    for (int i = 0; i < kClicks; ++i) {
      click();
      QTest::qWait(200);
    }
    const long during = flooder.answers() - before;
    const long waiting = flooder.lines() - flooder.answers();
    flooder.stop();

    std::vector<long> flood(watch.waits.begin() + 1, watch.waits.end());
    std::string figures;
    for (long wait : flood) figures += " " + std::to_string(wait);
    std::printf(
        "idle click waited %ld ms; during a flood of %ld lines served (%ld more waiting):%s ms\n",
        idle, during, waiting, figures.c_str());
    QCOMPARE(static_cast<int>(flood.size()), kClicks);
    QVERIFY2(!flooder.dropped(), "the server dropped the flooding client");
    QVERIFY2(during > 500, "the flood was not served during the clicks");
    QVERIFY2(waiting > 0, "the flood was over before the last click");
    QVERIFY2(*std::max_element(flood.begin(), flood.end()) <= kLimitMs, figures.c_str());
    // Six clicks: channel 13 is back at 1, on the board as in the window.
    QTest::qWait(100);
    QCOMPARE(form.ChannelLabels[13]->tag, 1);
    QCOMPARE(board.output(13), true);
  }
};

QTEST_APPLESS_MAIN(ClickFloodTest)
#include "click_flood_test.moc"
