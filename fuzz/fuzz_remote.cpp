// Remote control under arbitrary bytes from a client. The input is decoded as
//   byte 0     the board: bit 0 set = no board in the registry (start-up fails); else bits 1-3
//              give n, and from then on every (n+1)-th write of port A is followed by reads that
//              never match (n = 7: the board always reads back what it holds); bits 4-7 give
//              m, and a line is carried out m+1 commands at a time (m = 15: whole)
// A line held by *WAI or *OPC? for a scan lets the fake clock run the scan, for at most 100 ms,
// and then the operator's click ends it.
//   then       the bytes a client sends, all at once
// After every step of a line: nothing crashed; the simulated board's outputs equal the window's
// levels, each indicator shows its level's picture, every clock line follows its button; after a
// failed start-up nothing reached the board; an answer, when there is one, is one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/ports.h"
#include "board/registry.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "fuzz/check.h"
#include "fuzz/window_follows_board.h"
#include "instrument/session.h"
#include "tests/support/fake_ui.h"

namespace {

// A board whose port A, after every period-th write to it, reads back a wrong byte until the
// next write.
class StuckReadBack final : public board::PortBackend {
 public:
  StuckReadBack(board::PortBackend& inner, std::uint32_t portA, int period)
      : inner_(inner), portA_(portA), period_(period) {}
  void write(std::uint32_t port, std::uint8_t value) override {
    if (port == portA_ && period_ > 0) stuck_ = armed_ && ++writes_ % period_ == 0;
    inner_.write(port, value);
  }
  std::uint16_t read(std::uint32_t port) override {
    const std::uint16_t value = inner_.read(port);
    return port == portA_ && stuck_ ? value ^ 0x01 : value;
  }
  void arm() { armed_ = true; }

 private:
  board::PortBackend& inner_;
  std::uint32_t portA_;
  int period_;
  bool armed_ = false;
  bool stuck_ = false;
  std::uint64_t writes_ = 0;
};

// How long a line held by *WAI or *OPC? lets its scan run before the operator ends it.
constexpr int kHeldMilliseconds = 100;

// A failed start-up touches no port; after one that went through, the window follows the board.
void CheckAfterInput(const console::TMainForm& form, const board::sim::SimBoard& board,
                     bool started) {
  if (!started) {
    FUZZ_CHECK(board.accessCount() == 0, "%llu accesses after a failed start-up",
               static_cast<unsigned long long>(board.accessCount()));
    return;
  }
  fuzz::CheckWindowFollowsBoard(form, board);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool noBoard = data[0] & 1;
  const int n = (data[0] >> 1) & 7;
  support::FakeApplication application;
  application.setTitle("KARVEN");
  board::MemoryRegistryStore registry =
      noBoard ? board::MemoryRegistryStore() : board::sim::SimRegistry();
  board::sim::SimBoard board(board::sim::kSimBoardBase);
  StuckReadBack ports(board, board::sim::kSimBoardBase + board::I8255_DATA_A_REG,
                      n == 7 ? 0 : n + 1);
  console::TMainForm form(application, registry, ports);
  FUZZ_CHECK(form.started() != noBoard, "start-up %s", form.started() ? "went through" : "failed");
  ports.arm();

  remote::Session session(form, "SIM");
  session.feed(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const std::size_t steps = (data[0] >> 4) == 15 ? remote::Session::kWholeLine : (data[0] >> 4) + 1;
  std::string answer;
  while (true) {
    answer.clear();
    std::size_t done = 0;
    const remote::Session::Progress progress = session.step(answer, steps, done);
    if (progress == remote::Session::Progress::Idle) break;
    if (progress == remote::Session::Progress::Held) {
      // A *WAI or *OPC? waits for a scan: the clock goes on, and a scan still running after a
      // while is ended by the operator's click.
      FUZZ_CHECK(answer.empty(), "a held line answered already");
      for (int ms = 0; ms < kHeldMilliseconds && session.held(); ++ms) application.advance(1);
      if (session.held()) support::click(*form.ChannelImages[0]);
      FUZZ_CHECK(!session.held(), "the operator's click did not end the scan");
      CheckAfterInput(form, board, !noBoard);
      continue;
    }
    // Only a line without commands is done without counting one.
    FUZZ_CHECK((done >= 1 || progress == remote::Session::Progress::Done) &&
                   done <= (steps == remote::Session::kWholeLine ? done : steps),
               "a step counted %zu commands of at most %zu", done, steps);
    FUZZ_CHECK(progress == remote::Session::Progress::Done || answer.empty(),
               "a line under way answered already");
    if (!answer.empty())
      FUZZ_CHECK(answer.back() == '\n' && answer.find('\n') == answer.size() - 1,
                 "an answer of %zu bytes is not one line", answer.size());
    FUZZ_CHECK(session.errors().count() <= remote::ErrorQueue::kCapacity, "%zu errors queued",
               session.errors().count());
    CheckAfterInput(form, board, !noBoard);
  }
  FUZZ_CHECK(application.errorBoxes.size() == (noBoard ? 1u : 0u), "%zu error boxes",
             application.errorBoxes.size());
  return 0;
}
