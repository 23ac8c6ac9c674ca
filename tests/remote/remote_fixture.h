// A started window on the in-memory window layer and the simulated board, with a remote
// session on it, and what the recorded port accesses say was written: which banks, which
// clock lines, in which order.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instrument/session.h"
#include "tests/unit/console_fixture.h"

namespace remote_test {

// The banks that the recorded accesses latched, in order: each read of port A is a bank
// write's read-back, and the third port C write after it carries the bank's select code.
inline std::vector<int> BanksWritten(const std::vector<support::PortAccess>& accesses,
                                     std::uint16_t base) {
  std::vector<int> banks;
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    if (accesses[i].write || accesses[i].port != base) continue;
    int cWrites = 0;
    for (std::size_t j = i + 1; j < accesses.size(); ++j) {
      if (!accesses[j].write || accesses[j].port != base + 2u) continue;
      if (++cWrites < 3) continue;
      for (int b = 0; b < 24; ++b)
        if ((unit::kSelectCodes[b] ^ 0x70) == accesses[j].value) banks.push_back(b);
      break;
    }
  }
  return banks;
}

// The clock lines whose timer control word was written, in order.
inline std::vector<int> ClocksWritten(const std::vector<support::PortAccess>& accesses,
                                      std::uint16_t base) {
  std::vector<int> lines;
  for (const support::PortAccess& access : accesses)
    for (int line = 0; line < 3; ++line)
      if (access.write && access.port == base + 0x13u + 4u * line) lines.push_back(line);
  return lines;
}

class SessionTest : public unit::StartedConsoleTest {
 protected:
  void SetUp() override {
    StartedConsoleTest::SetUp();
    session_.emplace(window(), "SIM");
  }

  // Carries out one line; its answer.
  std::string run(const std::string& line) {
    std::string answer;
    session_->execute(line, answer);
    return answer;
  }
  // Every error waiting, oldest first; the queue is empty afterwards.
  std::vector<std::string> errors() {
    std::vector<std::string> all;
    while (session_->errors().count() > 0) all.push_back(session_->errors().next());
    return all;
  }
  std::vector<int> banksWritten() const { return BanksWritten(accesses(), base_); }
  std::vector<int> clocksWritten() const { return ClocksWritten(accesses(), base_); }

  // The window shows what the board holds: every channel's level and picture, every clock
  // button.
  void expectWindowFollowsBoard() {
    for (int c = 0; c < 192; ++c) {
      ASSERT_EQ(level(c), board_.output(c) ? 1 : 0) << "channel " << c;
      ASSERT_TRUE(picture(c) == window().LevelBitmaps[level(c)]) << "picture of channel " << c;
    }
    for (int line = 0; line < 3; ++line)
      ASSERT_EQ(window().ClockButtons[line]->down(), !board_.clockLine(line)) << "line " << line;
  }

  std::optional<remote::Session> session_;
};

}  // namespace remote_test
