// Instruction counts of start-up and of single commands, over the backend that reaches no
// hardware and the in-memory window layer. Run it under
//   valgrind --tool=callgrind --instr-atstart=no ./karven_callgrind_driver
// Each measured step is framed by zeroing callgrind's counters before it and dumping them after
// it, under the step's name; outside callgrind the requests do nothing and the steps simply run.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <optional>

#include "bench/null_ports.h"
#include "board/ports.h"
#include "console/MainUnit.h"
#include "board/sim/sim_registry.h"
#include "tests/support/fake_ui.h"

namespace {

template <typename Step>
void Measure(const char* name, Step&& step) {
  CALLGRIND_ZERO_STATS;
  step();
  CALLGRIND_DUMP_STATS_AT(name);
}

}  // namespace

int main() {
  CALLGRIND_START_INSTRUMENTATION;
  support::FakeApplication application;
  application.setTitle("KARVEN");
  board::MemoryRegistryStore registry = board::sim::SimRegistry();
  bench::NullPorts ports;

  // The first window of the process, as a program starts; then a second one, with the code and
  // the allocator warm.
  std::optional<console::TMainForm> first;
  Measure("startup-first", [&] { first.emplace(application, registry, ports); });
  first.reset();
  std::optional<console::TMainForm> main;
  Measure("startup", [&] { main.emplace(application, registry, ports); });
  if (!main->started() || !application.errorBoxes.empty()) {
    std::fprintf(stderr, "start-up failed\n");
    return 1;
  }

  board::Ports direct(ports);
  const std::uint16_t base = main->BoardBase;
  Measure("startup-port-work", [&] {
    board::InitPorts(direct, base);
    for (int bank = 0; bank < board::kBankCount; ++bank) main->WriteBank(bank);
    for (int line = 0; line < board::kClockLineCount; ++line) main->WriteClockLine(line);
    volatile std::uint16_t portC = direct.InPortB(base + board::I8255_DATA_C_REG);
    (void)portC;
  });

  Measure("bank-write", [&] { main->WriteBank(1); });

  ui::Picture& indicator = *main->ChannelImages[13];
  support::click(indicator);  // once unmeasured, so that the measured click is not the first
  Measure("click", [&] { support::click(indicator); });

  support::type(*main->CommandEdit, "13+");
  Measure("plus-key", [&] { support::type(*main->CommandEdit, "+"); });

  support::type(*main->CommandEdit, "A");
  Measure("clock-key-A", [&] { support::type(*main->CommandEdit, "A"); });

  CALLGRIND_STOP_INSTRUMENTATION;
  if (!application.errorBoxes.empty()) {
    std::fprintf(stderr, "error box: %s\n", application.errorBoxes.front().c_str());
    return 1;
  }
  std::printf("accesses %llu\n", static_cast<unsigned long long>(ports.accessCount()));
  return 0;
}
