// The simulated board: the 8255 ports, the clock lines on the 8254 counters and the multiplexer's
// bank latches, driven through the port backend as the program drives them.
#include "board/sim/simboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "board/latch.h"

namespace {

class SimBoardTest : public testing::Test {
 protected:
  static constexpr std::uint16_t kBase = 0x300;

  void out(std::uint16_t offset, std::uint8_t value) { board_.write(kBase + offset, value); }
  std::uint16_t in(std::uint16_t offset) { return board_.read(kBase + offset); }
  void programPorts() {
    out(3, 0x82);
    out(0, 0xFF);
    out(2, 0x70);
  }
  void writeBank(int bank, std::uint8_t data) {
    out(0, data);
    for (std::uint8_t lines : board::BankStrobe(board::BankSelect(bank)).writes) out(2, lines);
    out(0, 0xFF);
  }
  std::uint32_t banksLatchedSoFar() const {
    std::uint32_t banks = 0;
    for (const board::sim::Access& access : board_.accesses()) banks |= access.latched;
    return banks;
  }

  board::sim::SimBoard board_{kBase};
};

TEST_F(SimBoardTest, ModeWordClearsTheOutputLatches) {
  programPorts();
  out(0, 0x5A);
  out(2, 0xA5);
  out(3, 0x82);
  EXPECT_EQ(in(0), 0x00);
  EXPECT_EQ(in(2), 0x00);
}

TEST_F(SimBoardTest, PortsAAndCReadTheirLatchOnlyOnceProgrammedAsOutputs) {
  out(0, 0x5A);  // after reset every port is an input with open pins
  EXPECT_EQ(in(0), 0xFF);
  programPorts();
  out(0, 0x5A);
  out(2, 0xA5);  // both halves of port C are outputs
  EXPECT_EQ(in(0), 0x5A);
  EXPECT_EQ(in(2), 0xA5);
}

TEST_F(SimBoardTest, PortBStaysAnInput) {
  programPorts();
  out(1, 0x12);
  EXPECT_EQ(in(1), 0xFF);
}

TEST_F(SimBoardTest, ClockLinesFollowTheControlWordsOfCounter2) {
  struct Step {
    std::uint16_t offset;
    std::uint8_t value;
    bool lines[3];
  };
  const Step steps[] = {
      {0x13, 0xB0, {false, true, true}},  // counter 2, mode 0: output low
      {0x13, 0xB2, {true, true, true}},   // mode 1: output high
      {0x13, 0x80, {true, true, true}},   // latch command for counter 2
      {0x13, 0x30, {true, true, true}},   // counter 0, mode 0
      {0x13, 0x70, {true, true, true}},   // counter 1, mode 0
      {0x12, 0xB0, {true, true, true}},   // a count byte to counter 2
      {0x13, 0xB0, {false, true, true}},   {0x17, 0xB0, {false, false, true}},
      {0x1B, 0xB0, {false, false, false}}, {0x17, 0xB2, {false, true, false}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << step.offset << " <- " << int(step.value));
    out(step.offset, step.value);
    for (int line = 0; line < 3; ++line)
      EXPECT_EQ(board_.clockLine(line), step.lines[line]) << line;
  }
}

TEST_F(SimBoardTest, EachStrobeLatchesItsOwnBankOnly) {
  programPorts();
  std::uint8_t data[24];
  for (int bank = 0; bank < 24; ++bank) {
    data[bank] = static_cast<std::uint8_t>(bank * 37 + 11);  // distinct, never 0
    writeBank(bank, data[bank]);
    for (int other = 0; other < 24; ++other) {
      EXPECT_EQ(board_.bankOutputs(other), other <= bank ? data[other] : 0)
          << "after bank " << bank << ", bank " << other;
    }
  }
}

TEST_F(SimBoardTest, StrobesWithoutARowAndAColumnLatchNothing) {
  const std::vector<std::uint8_t> strobes[] = {
      {0x70, 0x71, 0x70},        // column pulse, no row low
      {0x70, 0x60, 0x70},        // row pulse, no column high
      {0xF0, 0xF8, 0xF0, 0x70},  // column pulse in the upper half, no row low
      {0x7F, 0x70},              // every column high, no row low
  };
  programPorts();
  out(0, 0x3C);
  for (const auto& strobe : strobes)
    for (std::uint8_t lines : strobe) out(2, lines);
  EXPECT_EQ(banksLatchedSoFar(), 0u);
  for (int bank = 0; bank < 24; ++bank) EXPECT_EQ(board_.bankOutputs(bank), 0) << bank;
}

TEST_F(SimBoardTest, SelectedBankFollowsPortAAndHoldsOnceDeselected) {
  programPorts();
  out(0, 0x11);
  out(2, 0x60);
  out(2, 0x61);  // bank 0 selected
  EXPECT_EQ(board_.bankOutputs(0), 0x11);
  out(0, 0x22);
  EXPECT_EQ(board_.bankOutputs(0), 0x22);
  out(2, 0x60);
  out(0, 0x33);
  EXPECT_EQ(board_.bankOutputs(0), 0x22);
}

}  // namespace
