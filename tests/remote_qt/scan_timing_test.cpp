// Scans on Qt with the window shown, timed on the board's own access trace: how long each step
// held its channel at 0, from the latch that set it to the latch that set it back, and when
// timer-triggered sweeps began. Then a script's refused change over TCP and the operator's
// click, which ends the scan. Each timing figure is printed; the bounds are asserted over
// enough steps, and a run that a loaded machine spoiled is run once more (at most three runs),
// but a dwell shorter than asked fails at once. A figure of the worst cases (the 99th
// percentile, a sweep's start) within its bound passes; one beyond it fails where a thread of
// the test that waits for its times as the scan's timer does, during that very run, came within
// 1 ms of them at its 99th percentile, and is printed, not judged, on a machine more loaded.
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "instrument/instrument.h"
#include "instrument/session.h"
#include "tests/remote_qt/loopback_client.h"
#include "tests/support/port_probes.h"
#include "tests/support/scan_trace.h"
#include "tests/support/waiting_thread.h"
#include "transports/raw/server.h"
#include "ui/qt/qt_ui.h"

namespace {

ui::QtApplication* application = nullptr;

constexpr int kAttempts = 3;

struct Bench {
  board::MemoryRegistryStore registry = board::sim::SimRegistry();
  board::sim::SimBoard board{board::sim::kSimBoardBase};
  support::RecordingPorts recorder{board};
  console::TMainForm form{*application, registry, recorder};
  remote::Instrument instrument{form, "SIM"};
  std::optional<remote::Session> owner;
  support::Lateness lateness;

  Bench() {
    application->showMainForm(form.form());
    QTest::qWait(200);  // the window is mapped and painted before the timing starts
    owner.emplace(instrument, "127.0.0.1:1");
  }

  std::string run(const std::string& line) {
    std::string answer;
    owner->execute(line, answer);
    return answer;
  }
  // Runs the scan that line starts to its end, bounded; false when it did not end in time.
  // lateness then holds what the machine's own waiting thread saw meanwhile.
  bool scan(const std::string& line, int boundMilliseconds) {
    recorder.clear();
    support::WaitingThread waiting;
    run(line);
    for (int waited = 0; instrument.scan().running() && waited < boundMilliseconds; waited += 5)
      QTest::qWait(5);
    lateness = waiting.stop();
    return !instrument.scan().running() && owner->errors().count() == 0;
  }
  std::vector<support::Step> steps() const {
    std::vector<support::TimedAccess> trace;
    const auto& accesses = recorder.accesses();
    const auto& times = recorder.times();
    for (std::size_t i = 0; i < accesses.size(); ++i)
      trace.push_back(
          {accesses[i].write, accesses[i].port, static_cast<std::uint8_t>(accesses[i].value),
           std::chrono::duration<double, std::micro>(times[i] - times.front()).count()});
    return support::Steps(support::Latches(trace, board::sim::kSimBoardBase));
  }
};

std::string Waiting(int fd) {
  char buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Sends line and waits, serving the loop, for one line of answer.
std::string Ask(int fd, const std::string& line) {
  send(fd, line.data(), line.size(), 0);
  std::string answer;
  for (int i = 0; i < 2000 && (answer.empty() || answer.back() != '\n'); ++i) {
    QTest::qWait(1);
    answer += Waiting(fd);
  }
  return answer;
}

// What a worst case beyond its bound says: a failure where the machine was quiet during the
// run, else only a warning; empty within the bound.
std::string Beyond(const char* name, double seen, double bound, const support::Lateness& machine) {
  if (seen <= bound) return {};
  char line[400];
  std::snprintf(line, sizeof line, "%s was %.3f ms, above its bound of %.0f ms; %s", name,
                seen / 1000, bound / 1000, machine.text().c_str());
  return line;
}

class ScanTimingTest : public QObject {
  Q_OBJECT

  // Dwells of the given length over a list of four channels in two banks; the figures.
  static support::DwellFigures dwells(Bench& bench, const char* seconds, double micros,
                                      int sweeps) {
    const std::string line = std::string("ROUT:SCAN (@3,12,100,13);ROUT:CHAN:DEL ") + seconds +
                             ",(@3,12,100,13);TRIG:COUN " + std::to_string(sweeps) + ";INIT";
    if (!bench.scan(line, 30000)) return {};
    const std::vector<support::Step> steps = bench.steps();
    return support::Figures(steps, micros);
  }

 private slots:
  void tenMillisecondDwellsKeepTheirTime() {
    Bench bench;
    support::DwellFigures figures;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      figures = dwells(bench, "0.01", 10'000, 50);  // 200 steps, 2 s
      QCOMPARE(figures.count, std::size_t{200});
      qInfo("10 ms dwell, run %d: %s; %s", attempt, support::FiguresText(figures).c_str(),
            bench.lateness.text().c_str());
      QVERIFY2(figures.shortest >= 0, "a dwell was shorter than asked");
      if (figures.median <= 500 && figures.p99 <= 2000) break;
    }
    QVERIFY2(figures.median <= 500, "median error above 0.5 ms");
    const std::string beyond =
        Beyond("the 10 ms dwell's 99th percentile error", figures.p99, 2000, bench.lateness);
    if (!beyond.empty() && bench.lateness.quiet()) QFAIL(beyond.c_str());
    if (!beyond.empty()) qWarning("not judged: %s", beyond.c_str());
  }

  void oneMillisecondDwellsAreNeverShorter() {
    Bench bench;
    const support::DwellFigures figures = dwells(bench, "0.001", 1'000, 100);  // 400 steps
    QCOMPARE(figures.count, std::size_t{400});
    qInfo("1 ms dwell: %s", support::FiguresText(figures).c_str());
    QVERIFY2(figures.shortest >= 0, "a dwell was shorter than asked");
    QVERIFY2(figures.median <= 1000, "median error above 1 ms");
  }

  void timerSweepsStartOnTime() {
    Bench bench;
    double worst = 0;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      QVERIFY(
          bench.scan("ROUT:SCAN (@5,6);ROUT:CHAN:DEL 0.01,(@5,6);TRIG:SOUR TIM;"
                     "TRIG:TIM 0.05;TRIG:COUN 20;INIT",
                     5000));
      std::vector<double> starts;
      for (const support::Step& step : bench.steps())
        if (step.channel == 5) starts.push_back(step.start);
      QCOMPARE(starts.size(), std::size_t{20});
      worst = 0;
      for (std::size_t k = 0; k < starts.size(); ++k)
        worst = std::max(worst, std::abs(starts[k] - starts[0] - 50'000.0 * k));
      qInfo("TRIG:TIM 0.05, run %d: sweeps start at most %.3f ms from their time; %s", attempt,
            worst / 1000, bench.lateness.text().c_str());
      if (worst <= 5000) break;
    }
    const std::string beyond = Beyond("a sweep's start from its time", worst, 5000, bench.lateness);
    if (!beyond.empty() && bench.lateness.quiet()) QFAIL(beyond.c_str());
    if (!beyond.empty()) qWarning("not judged: %s", beyond.c_str());
  }

  // A script's change is refused while the scan goes on; the operator's click ends it and
  // takes effect, and the scan's owner learns why.
  void refusedScriptAndOperatorsClick() {
    Bench bench;
    remote::Server server(*application, bench.instrument);
    server.listen("127.0.0.1", 0);
    const std::string address = server.address();
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    const int owner = remote_test::ConnectLoopback(port, {1, 0}, {1, 0});
    const int script = remote_test::ConnectLoopback(port, {1, 0}, {1, 0});
    QVERIFY(owner >= 0 && script >= 0);
    QCOMPARE(Ask(owner,
                 "ROUT:SCAN (@3,4);ROUT:CHAN:DEL 0.02,(@3,4);TRIG:COUN INF;INIT;"
                 "ROUT:SCAN:SIZE?\n"),
             std::string("2\n"));
    const std::string refused = Ask(script, "CHAN 0,(@50);SYST:ERR?\n");
    QVERIFY2(refused.rfind("-221,\"Settings conflict;the scan of 127.0.0.1:", 0) == 0,
             refused.c_str());
    QTest::qWait(30);
    QVERIFY(bench.instrument.scan().running());
    QVERIFY(bench.board.output(50));
    QVERIFY(!bench.board.output(3) || !bench.board.output(4));
    QVERIFY(bench.form.form().caption().find(" - scanning channel ") != std::string::npos);
    // The operator clicks channel 20.
    const ui::QtPlace place = ui::QtPlaceOf(*bench.form.ChannelImages[20]);
    QTest::mouseClick(place.widget, Qt::LeftButton, {}, place.rect.center());
    QTest::qWait(50);
    QVERIFY(!bench.instrument.scan().running());
    QVERIFY(!bench.board.output(20));
    for (int channel = 0; channel < 192; ++channel)
      if (channel != 20) QVERIFY(bench.board.output(channel));
    QCOMPARE(Ask(owner, "SYST:ERR?\n"),
             std::string("-200,\"Execution error;scan ended by the operator\"\n"));
    QCOMPARE(bench.form.form().caption(), std::string("C=01110000"));
    close(owner);
    close(script);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ui::QtApplication qtApplication("karven-sim");
  qtApplication.setTitle("KARVEN");
  application = &qtApplication;
  ScanTimingTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "scan_timing_test.moc"
