// The port layer, InitPorts, the bank select codes and strobes, and the timer control words.
#include "board/ports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "board/latch.h"
#include "tests/support/port_probes.h"
#include "tests/unit/console_fixture.h"

namespace {

using support::Write;
using testing::ElementsAre;

// Answers every read with a fixed 16-bit word, as a port layer with a dirty high byte would.
class FixedReadPorts final : public board::PortBackend {
 public:
  explicit FixedReadPorts(std::uint16_t answer) : answer_(answer) {}
  void write(std::uint32_t, std::uint8_t) override {}
  std::uint16_t read(std::uint32_t) override { return answer_; }

 private:
  std::uint16_t answer_;
};

// Members are initialised in declaration order, so the fixed backend must precede the recorder
// built on it, and the recorder the ports built on that.
class PortsTest : public testing::Test {
 protected:
  FixedReadPorts inner_{0x00A5};
  support::RecordingPorts recorder_{inner_};
  board::Ports ports_{recorder_};
};

TEST_F(PortsTest, OnlyTheLowEightBitsOfAValueReachThePort) {
  ports_.OutPortB(0x300, 0x1FF);
  // Only the low byte may get through: 0x1FF becomes 0xFF and 0xFFFFFF12 becomes 0x12, while 0x82
  // already fits.
  ports_.OutPortB(0x302, 0xFFFFFF12);
  ports_.OutPortB(0x303, 0x82);
  EXPECT_THAT(recorder_.accesses(),
              ElementsAre(Write(0x300, 0xFF), Write(0x302, 0x12), Write(0x303, 0x82)));
}

TEST(PortsReadTest, AllSixteenBitsOfARead) {
  FixedReadPorts dirty(0x01A5);
  board::Ports ports(dirty);
  // Bit 8 is set in the answer, so a read cut to a byte would give 0xA5 and fail here.
  EXPECT_EQ(ports.InPortB(0x300), 0x01A5);
}

TEST_F(PortsTest, InitPortsMakesThreeWritesAndNoRead) {
  board::InitPorts(ports_, 0x300);
  // The mode word must go first because it clears the output latches; values written to ports A
  // and C before it would be lost.
  EXPECT_THAT(recorder_.accesses(),
              ElementsAre(Write(0x303, 0x82), Write(0x300, 0xFF), Write(0x302, 0x70)));
}

TEST(BankSelectTest, EveryBank) {
  for (int bank = 0; bank < 24; ++bank)
    EXPECT_EQ(board::BankSelect(bank), unit::kSelectCodes[bank]) << bank;
}

struct StrobeRow {
  int bank;
  std::uint8_t select;
  std::uint8_t writes[6];
};

TEST(BankStrobeTest, WorkedRows) {
  // Bank 19 is 7 in the upper twelve, so row 1, column 3: select 0x80 | 0x20 | 0x08 = 0xA8. Its
  // strobe starts from 0xF0, drops row bit 0x20 (0xD0), raises column bit 0x08 (0xD8), undoes both
  // and ends at 0x70.
  const StrobeRow rows[] = {
      {0, 0x11, {0x70, 0x60, 0x61, 0x60, 0x70, 0x70}},
      {5, 0x22, {0x70, 0x50, 0x52, 0x50, 0x70, 0x70}},
      {10, 0x44, {0x70, 0x30, 0x34, 0x30, 0x70, 0x70}},
      {12, 0x91, {0xF0, 0xE0, 0xE1, 0xE0, 0xF0, 0x70}},
      {19, 0xA8, {0xF0, 0xD0, 0xD8, 0xD0, 0xF0, 0x70}},
      {23, 0xC8, {0xF0, 0xB0, 0xB8, 0xB0, 0xF0, 0x70}},
  };
  for (const StrobeRow& row : rows) {
    SCOPED_TRACE(row.bank);
    // Fatal, since a strobe made from a wrong select code would prove nothing.
    ASSERT_EQ(board::BankSelect(row.bank), row.select);
    const board::StrobeSequence strobe = board::BankStrobe(row.select);
    EXPECT_THAT(strobe.writes, testing::ElementsAreArray(row.writes));
  }
}

struct CounterModeCase {
  std::uint16_t block;
  std::uint8_t counter;
  std::uint8_t mode;
  support::PortAccess write;
};

TEST_F(PortsTest, WriteCounterModeWritesOneControlWord) {
  // The control word is counter << 6 | 0x30 | mode << 1, sent to block + 3: counter 1 in mode 3
  // gives 0x40 | 0x30 | 0x06 = 0x76.
  const CounterModeCase cases[] = {
      {0x310, 2, 0, Write(0x313, 0xB0)}, {0x314, 2, 1, Write(0x317, 0xB2)},
      {0x318, 2, 1, Write(0x31B, 0xB2)}, {0x310, 0, 5, Write(0x313, 0x3A)},
      {0x310, 1, 3, Write(0x313, 0x76)},
  };
  for (const CounterModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "counter " << int(c.counter) << " mode " << int(c.mode));
    // Drops the previous case's write, so that ElementsAre sees this one alone.
    recorder_.clear();
    board::WriteCounterMode(ports_, c.block, c.counter, c.mode);
    EXPECT_THAT(recorder_.accesses(), ElementsAre(c.write));
  }
}

}  // namespace
