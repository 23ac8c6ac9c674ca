// KARVEN's own cost of a bank write, of an operator command and of the start-up sequence, each
// over a backend that reaches no hardware and over the simulated board. The command and start-up
// rows run on the in-memory window layer, so that they time KARVEN and nothing else; the rows
// marked qt deliver the same click and keys through the Qt window on the offscreen platform,
// repaint included, so that the toolkit's share shows beside KARVEN's.
//
// Counters: accesses (port accesses per iteration), s_per_access (time per port access) and, on
// the bank write rows, s_per_bank_write. Times are CPU times of the benchmark thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "bench/null_ports.h"
#include "board/ports.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "board/sim/sim_registry.h"
#include "tests/support/fake_ui.h"
#include "ui/qt/qt_ui.h"

namespace {

using bench::NullPorts;
using benchmark::Counter;
using board::sim::SimBoard;

ui::QtApplication* qtApplication = nullptr;

template <typename Backend>
std::unique_ptr<Backend> NewBackend() {
  if constexpr (std::is_same_v<Backend, SimBoard>)
    return std::make_unique<SimBoard>(board::sim::kSimBoardBase);
  else
    return std::make_unique<Backend>();
}

void SetAccessCounters(benchmark::State& state, std::uint64_t accesses) {
  state.counters["accesses"] = Counter(static_cast<double>(accesses), Counter::kAvgIterations);
  state.counters["s_per_access"] =
      Counter(static_cast<double>(accesses), Counter::kIsRate | Counter::kInvert);
}

// A started KARVEN window on the in-memory window layer.
template <typename Backend>
struct MemoryRig {
  MemoryRig() { application.setTitle("KARVEN"); }

  support::FakeApplication application;
  board::MemoryRegistryStore registry = board::sim::SimRegistry();
  std::unique_ptr<Backend> backend = NewBackend<Backend>();
  console::TMainForm main{application, registry, *backend};
};

// A started KARVEN window on the Qt window layer, shown and active.
template <typename Backend>
struct QtRig {
  QtRig() {
    qtApplication->showMainForm(main.form());
    active = QTest::qWaitForWindowActive(form());
  }
  QWidget* form() { return ui::QtWidget(main.form()); }
  QWindow* window() { return form()->windowHandle(); }
  QPoint centreOf(ui::Control& control) {
    const ui::QtPlace place = ui::QtPlaceOf(control);
    return place.widget->mapTo(form(), place.rect.center());
  }

  board::MemoryRegistryStore registry = board::sim::SimRegistry();
  std::unique_ptr<Backend> backend = NewBackend<Backend>();
  console::TMainForm main{*qtApplication, registry, *backend};
  bool active = false;
};

template <typename Rig>
bool Usable(benchmark::State& state, Rig& rig) {
  if (!rig.main.started()) {
    state.SkipWithError("start-up failed");
    return false;
  }
  return true;
}

template <typename Rig>
void CheckNoErrorBox(benchmark::State& state, Rig& rig) {
  if (!rig.application.errorBoxes.empty())
    state.SkipWithError(rig.application.errorBoxes.front().c_str());
}

template <typename Backend>
void WriteBank(benchmark::State& state) {
  MemoryRig<Backend> rig;
  if (!Usable(state, rig)) return;
  const std::uint64_t before = rig.backend->accessCount();
  int bank = 0;
  for (auto _ : state) {
    rig.main.WriteBank(bank);
    if (++bank == board::kBankCount) bank = 0;
  }
  SetAccessCounters(state, rig.backend->accessCount() - before);
  state.counters["s_per_bank_write"] =
      Counter(1, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

template <typename Backend>
void MemoryClick(benchmark::State& state) {
  // A click on the indicator of channel 13: the level flips and bank 1 is written.
  MemoryRig<Backend> rig;
  if (!Usable(state, rig)) return;
  ui::Picture& indicator = *rig.main.ChannelImages[13];
  const std::uint64_t before = rig.backend->accessCount();
  for (auto _ : state) support::click(indicator);
  SetAccessCounters(state, rig.backend->accessCount() - before);
  CheckNoErrorBox(state, rig);
}

template <typename Backend>
void MemoryPlusKey(benchmark::State& state) {
  // "+" typed after the channel number 13 in the command box.
  MemoryRig<Backend> rig;
  if (!Usable(state, rig)) return;
  support::type(*rig.main.CommandEdit, "13");
  const std::uint64_t before = rig.backend->accessCount();
  for (auto _ : state) support::type(*rig.main.CommandEdit, "+");
  SetAccessCounters(state, rig.backend->accessCount() - before);
  CheckNoErrorBox(state, rig);
}

template <typename Backend>
void MemoryClockKey(benchmark::State& state) {
  // "A" typed in the command box: clock button A toggles and clock line 0 is written.
  MemoryRig<Backend> rig;
  if (!Usable(state, rig)) return;
  const std::uint64_t before = rig.backend->accessCount();
  for (auto _ : state) support::type(*rig.main.CommandEdit, "A");
  SetAccessCounters(state, rig.backend->accessCount() - before);
  CheckNoErrorBox(state, rig);
}

template <typename Backend>
void MemoryStartUp(benchmark::State& state) {
  // The whole start-up sequence: the window created from its design, then every start-up step.
  // Taking the window down again is not timed.
  support::FakeApplication application;
  application.setTitle("KARVEN");
  board::MemoryRegistryStore registry = board::sim::SimRegistry();
  std::unique_ptr<Backend> backend = NewBackend<Backend>();
  std::optional<console::TMainForm> main;
  bool started = true;
  const std::uint64_t before = backend->accessCount();
  for (auto _ : state) {
    main.emplace(application, registry, *backend);
    state.PauseTiming();
    started = started && main->started();
    main.reset();
    state.ResumeTiming();
  }
  SetAccessCounters(state, backend->accessCount() - before);
  if (!started || !application.errorBoxes.empty()) state.SkipWithError("start-up failed");
}

template <typename Backend>
void StartUpPortWork(benchmark::State& state) {
  // The port work of start-up alone: InitPorts, the 24 bank writes, the three clock lines and
  // the read of port C.
  MemoryRig<Backend> rig;
  if (!Usable(state, rig)) return;
  board::Ports ports(*rig.backend);
  const std::uint16_t base = rig.main.BoardBase;
  const std::uint64_t before = rig.backend->accessCount();
  for (auto _ : state) {
    board::InitPorts(ports, base);
    for (int bank = 0; bank < board::kBankCount; ++bank) rig.main.WriteBank(bank);
    for (int line = 0; line < board::kClockLineCount; ++line) rig.main.WriteClockLine(line);
    benchmark::DoNotOptimize(ports.InPortB(base + board::I8255_DATA_C_REG));
  }
  SetAccessCounters(state, rig.backend->accessCount() - before);
}

template <typename Backend>
void QtClick(benchmark::State& state) {
  // A left click on the indicator of channel 13, delivered to the window as the window system
  // delivers it, and the repaint that follows.
  QtRig<Backend> rig;
  if (!Usable(state, rig)) return;
  if (!rig.active) return state.SkipWithError("the window did not become active");
  const QPoint at = rig.centreOf(*rig.main.ChannelImages[13]);
  const std::uint64_t before = rig.backend->accessCount();
  for (auto _ : state) QTest::mouseClick(rig.window(), Qt::LeftButton, {}, at);
  SetAccessCounters(state, rig.backend->accessCount() - before);
  if (rig.backend->accessCount() - before != 9 * static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("a click did not write one bank");
}

template <typename Backend>
void QtKey(benchmark::State& state, char key, std::uint64_t accessesPerKey) {
  // A key typed at the window, and the repaint that follows.
  QtRig<Backend> rig;
  if (!Usable(state, rig)) return;
  if (!rig.active) return state.SkipWithError("the window did not become active");
  QTest::keyClick(rig.window(), '1');
  QTest::keyClick(rig.window(), '3');
  const std::uint64_t before = rig.backend->accessCount();
  for (auto _ : state) QTest::keyClick(rig.window(), key);
  SetAccessCounters(state, rig.backend->accessCount() - before);
  if (rig.backend->accessCount() - before !=
      accessesPerKey * static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("a key did not reach the board");
}

template <typename Backend>
void QtStartUp(benchmark::State& state) {
  // The window created with its Qt widgets and started, not shown.
  board::MemoryRegistryStore registry = board::sim::SimRegistry();
  std::unique_ptr<Backend> backend = NewBackend<Backend>();
  std::optional<console::TMainForm> main;
  bool started = true;
  const std::uint64_t before = backend->accessCount();
  for (auto _ : state) {
    main.emplace(*qtApplication, registry, *backend);
    state.PauseTiming();
    started = started && main->started();
    main.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  SetAccessCounters(state, backend->accessCount() - before);
  if (!started) state.SkipWithError("start-up failed");
}

template <typename Backend>
void RegisterRows(const std::string& backend) {
  benchmark::RegisterBenchmark(("WriteBank/" + backend).c_str(), WriteBank<Backend>);
  benchmark::RegisterBenchmark(("DIOImageClick/memory/" + backend).c_str(), MemoryClick<Backend>);
  benchmark::RegisterBenchmark(("PlusKey/memory/" + backend).c_str(), MemoryPlusKey<Backend>);
  benchmark::RegisterBenchmark(("ClockKeyA/memory/" + backend).c_str(), MemoryClockKey<Backend>);
  benchmark::RegisterBenchmark(("StartUp/memory/" + backend).c_str(), MemoryStartUp<Backend>);
  benchmark::RegisterBenchmark(("StartUpPortWork/" + backend).c_str(), StartUpPortWork<Backend>);
  benchmark::RegisterBenchmark(("DIOImageClick/qt/" + backend).c_str(), QtClick<Backend>);
  benchmark::RegisterBenchmark(("PlusKey/qt/" + backend).c_str(), QtKey<Backend>, '+', 9);
  benchmark::RegisterBenchmark(("ClockKeyA/qt/" + backend).c_str(), QtKey<Backend>, 'A', 1);
  benchmark::RegisterBenchmark(("StartUp/qt/" + backend).c_str(), QtStartUp<Backend>);
}

}  // namespace

int main(int argc, char** argv) {
  // The Qt rows draw into memory, wherever the benchmark runs.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ui::QtApplication application;
  application.setTitle("KARVEN");
  qtApplication = &application;
  RegisterRows<NullPorts>("null");
  RegisterRows<SimBoard>("sim");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qtApplication = nullptr;
  return 0;
}
