// What remote control itself spends on a line: a CHAN line carried out by a session (framing,
// parsing, checking, the bank write, the pictures), beside the bank write alone, on the in-memory
// window layer over a backend that reaches no hardware and over the simulated board. The
// difference of the two rows is what one line costs beyond its bank write.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <type_traits>

#include "bench/null_ports.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "instrument/session.h"
#include "tests/support/fake_ui.h"

namespace {

using bench::NullPorts;
using board::sim::SimBoard;

template <typename Backend>
std::unique_ptr<Backend> NewBackend() {
  if constexpr (std::is_same_v<Backend, SimBoard>)
    return std::make_unique<SimBoard>(board::sim::kSimBoardBase);
  else
    return std::make_unique<Backend>();
}

template <typename Backend>
struct Rig {
  Rig() { application.setTitle("KARVEN"); }
  support::FakeApplication application;
  board::MemoryRegistryStore registry = board::sim::SimRegistry();
  std::unique_ptr<Backend> backend = NewBackend<Backend>();
  console::TMainForm main{application, registry, *backend};
  remote::Session session{main, "SIM"};
};

template <typename Backend>
void BankWrite(benchmark::State& state) {
  Rig<Backend> rig;
  for (auto _ : state) rig.main.WriteBank(1);
}

// Channel 13 to 0 and back, one line each, as a script toggling it would send.
template <typename Backend>
void ChanLine(benchmark::State& state) {
  Rig<Backend> rig;
  const std::string lines[2] = {"CHAN 0,(@13)", "CHAN 1,(@13)"};
  std::string answer;
  int n = 0;
  for (auto _ : state) {
    rig.session.execute(lines[n ^= 1], answer);
    benchmark::DoNotOptimize(answer);
  }
  if (rig.session.errors().count() != 0) state.SkipWithError("the line queued an error");
}

// The same, as bytes from the connection: framing included.
template <typename Backend>
void ChanLineFramed(benchmark::State& state) {
  Rig<Backend> rig;
  const std::string lines[2] = {"CHAN 0,(@13)\n", "CHAN 1,(@13)\n"};
  std::string answer;
  int n = 0;
  for (auto _ : state) {
    rig.session.feed(lines[n ^= 1]);
    rig.session.runLine(answer);
    benchmark::DoNotOptimize(answer);
  }
  if (rig.session.errors().count() != 0) state.SkipWithError("the line queued an error");
}

template <typename Backend>
void ChanQuery(benchmark::State& state) {
  Rig<Backend> rig;
  std::string answer;
  for (auto _ : state) {
    answer.clear();
    rig.session.execute("CHAN? (@13)", answer);
    benchmark::DoNotOptimize(answer);
  }
  if (answer != "1\n") state.SkipWithError("the query answered something else");
}

template <typename Backend>
void RegisterRows(const std::string& backend) {
  benchmark::RegisterBenchmark(("Remote/WriteBank/" + backend).c_str(), BankWrite<Backend>);
  benchmark::RegisterBenchmark(("Remote/ChanLine/" + backend).c_str(), ChanLine<Backend>);
  benchmark::RegisterBenchmark(("Remote/ChanLineFramed/" + backend).c_str(),
                               ChanLineFramed<Backend>);
  benchmark::RegisterBenchmark(("Remote/ChanQuery/" + backend).c_str(), ChanQuery<Backend>);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterRows<NullPorts>("null");
  RegisterRows<SimBoard>("sim");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
