// Bank writes and the operator's commands on a started window: clicks on indicators and clock
// buttons, and the key language of the command box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "board/exceptions.h"
#include "console/LevelPictures.h"
#include "tests/unit/console_fixture.h"

namespace unit {
namespace {

using support::PortAccess;
using support::Write;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

// The addresses below are offsets from the base of the simulated board, which is also the base the
// fixture uses by default for its registry record and its SimBoard.
constexpr std::uint16_t kBase = board::sim::kSimBoardBase;
constexpr std::uint32_t kPortA = kBase + 0;
constexpr std::uint32_t kPortC = kBase + 2;

// Index 0 is the picture of a channel at level 0 and index 1 that of level 1, so tests expect
// Ring() once a channel is cleared and Plus() once it is set.
const ui::Bitmap& Ring() { return console::LevelPictures()[0]; }
const ui::Bitmap& Plus() { return console::LevelPictures()[1]; }

// The first list comes in by value, so the second is appended to a copy and the caller's list
// stays as it was.
std::vector<PortAccess> Concat(std::vector<PortAccess> a, const std::vector<PortAccess>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class WriteBankTest : public StartedConsoleTest {};

// The sequence is written out in numbers instead of taken from ExpectedBankWrite, so it does not
// lean on that helper's arithmetic. Bank 0 has select code 0x11: 0x10 ^ 0x70 gives 0x60, 0x11 ^
// 0x70 gives the strobe 0x61, and the lines then return through 0x60 to 0x70.
TEST_F(WriteBankTest, Bank0AllOnes) {
  window().WriteBank(0);
  EXPECT_THAT(accesses(),
              ElementsAre(Write(kPortA, 0xFF), support::Read(kPortA, 0xFF), Write(kPortC, 0x70),
                          Write(kPortC, 0x60), Write(kPortC, 0x61), Write(kPortC, 0x60),
                          Write(kPortC, 0x70), Write(kPortC, 0x70), Write(kPortA, 0xFF)));
}

// Bank 23 starts at channel 23 * 8 = 184. Channels 184 to 188 at 1 fill bits 0 to 4, which makes
// 0x1F; with the bits in reverse order the byte would be 0xF8.
TEST_F(WriteBankTest, DataByteTakesChannel8bAsItsLowestBit) {
  const int levels[8] = {1, 1, 1, 1, 1, 0, 0, 0};  // channels 184 to 191
  // WriteBank takes the levels from the labels' tags, so setting a tag prepares a write without
  // causing one.
  for (int k = 0; k < 8; ++k) window().ChannelLabels[184 + k]->tag = levels[k];
  window().WriteBank(23);
  EXPECT_THAT(accesses(), ElementsAreArray(ExpectedBankWrite(kBase, 23, 0x1F)));
  EXPECT_EQ(board_.bankOutputs(23), 0x1F);
  // The bank next to it must keep the ones that start-up left there, which shows that the strobe
  // reached bank 23 alone.
  EXPECT_EQ(board_.bankOutputs(22), 0xFF);
}

// Numbers outside the banks and clock lines are refused before any port is touched.
TEST_F(WriteBankTest, NoBankOrLineOutsideTheBoardIsWritten) {
  // -1 and 24 lie just outside the valid banks 0 to 23. The call goes straight to the window and
  // not through the application's dispatch, so the exception itself reaches the test.
  for (int bank : {-1, 24, 1000}) {
    EXPECT_THROW(window().WriteBank(bank), board::Exception) << bank;
  }
  for (int line : {-1, 3}) {
    EXPECT_THROW(window().WriteClockLine(line), board::Exception) << line;
  }
  EXPECT_THAT(accesses(), ElementsAre());
}

TEST_F(WriteBankTest, AllChannelsAtZero) {
  // Channels 56 to 63 are the eight of bank 7, since 7 * 8 = 56.
  for (int n = 56; n < 64; ++n) window().ChannelLabels[n]->tag = 0;
  window().WriteBank(7);
  EXPECT_THAT(accesses(), ElementsAreArray(ExpectedBankWrite(kBase, 7, 0x00)));
  EXPECT_EQ(board_.bankOutputs(7), 0x00);
}

// Port A may read back wrongly several times before it matches, and port C must stay untouched
// until it does. Each round writes the same byte, so the recorder is cleared in between and only
// the number of reads differs.
TEST_F(WriteBankTest, StrobeFollowsOnlyTheMatchingRead) {
  // Channel 13 is bit 5 of bank 1 (13 = 8 + 5), so the data byte is 0xFF without 0x20, that is
  // 0xDF.
  window().ChannelLabels[13]->tag = 0;
  // One less than the limit is the largest number of mismatches that still leaves a read to
  // succeed.
  for (int mismatches : {1, 7, console::kReadBackLimit - 1}) {
    SCOPED_TRACE(mismatches);
    recorder_.clear();
    faults_.mismatchReads(kPortA, 0x01, static_cast<std::uint64_t>(mismatches));
    window().WriteBank(1);
    // The faults are put in above the recorder, so the window sees the wrong values while the
    // recorder notes what the board returned. That is why even the mismatching reads are expected
    // as 0xDF, with one more read for the match.
    EXPECT_THAT(accesses(), ElementsAreArray(ExpectedBankWrite(kBase, 1, 0xDF, mismatches + 1)));
    EXPECT_EQ(board_.bankOutputs(1), 0xDF);
  }
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
}

// The mask holds the bits changed in what the window reads from port A; valueRead is how the error
// box must show the resulting value.
struct NeverMatchCase {
  const char* name;
  std::uint16_t mask;
  const char* valueRead;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages in
// place of the raw bytes of the struct.
void PrintTo(const NeverMatchCase& c, std::ostream* out) { *out << c.name; }

class ReadBackNeverMatchesTest : public StartedConsoleTest,
                                 public testing::WithParamInterface<NeverMatchCase> {};

TEST_P(ReadBackNeverMatchesTest, WriteIsAbandonedAndReported) {
  const NeverMatchCase& c = GetParam();
  faults_.mismatchReads(kPortA, c.mask, support::FaultyPorts::kForever);
  // The count is taken before the click, so that the comparison further down shows that a failed
  // command does not repaint the indicator.
  const int repaints = form().pictures()[13]->repaints();
  support::click(*window().ChannelImages[13]);

  // The abandoned write consists of the data byte, as many reads as the limit allows and port A
  // back to idle. No write to port C is in the list, so nothing is latched.
  std::vector<PortAccess> expected = {Write(kPortA, 0xDF)};
  expected.insert(expected.end(), console::kReadBackLimit, support::Read(kPortA, 0xDF));
  expected.push_back(Write(kPortA, 0xFF));
  EXPECT_THAT(accesses(), ElementsAreArray(expected));
  ASSERT_EQ(app_.errorBoxes.size(), 1u);
  EXPECT_THAT(app_.errorBoxes[0], HasSubstr("Bank 1 "));
  EXPECT_THAT(app_.errorBoxes[0], HasSubstr(c.valueRead));
  // The data byte 0xDF was formed with channel 13 at 0, so the level has to be back at 1
  // afterwards; label, picture and board outputs then agree again.
  EXPECT_EQ(level(13), 1);
  EXPECT_EQ(picture(13), Plus());
  EXPECT_EQ(form().pictures()[13]->repaints(), repaints);
  EXPECT_EQ(board_.bankOutputs(1), 0xFF);

  // The command works again once the port answers.
  faults_.heal();
  recorder_.clear();
  support::click(*window().ChannelImages[13]);
  EXPECT_THAT(accesses(), ElementsAreArray(ExpectedBankWrite(kBase, 1, 0xDF)));
  EXPECT_EQ(level(13), 0);
  EXPECT_EQ(picture(13), Ring());
  // Still the one message from the failed click: the repeated click added none.
  EXPECT_EQ(app_.errorBoxes.size(), 1u);
}

// 0xDF with bit 0 changed reads as 0xDE. 0x01DF has the right low byte and differs only in bit 8,
// so a comparison cut down to eight bits would wrongly accept it.
INSTANTIATE_TEST_SUITE_P(Commands, ReadBackNeverMatchesTest,
                         testing::Values(NeverMatchCase{"WrongByte", 0x0001, "0xDE"},
                                         NeverMatchCase{"HighByteSet", 0x0100, "0x01DF"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ClickTest : public StartedConsoleTest {};

// A started window has its channels at 1, so the first click clears channel 13 (0xDF for bank 1)
// and the second sets it again (0xFF). Label, picture and board output are compared after both.
TEST_F(ClickTest, IndicatorFlipsItsChannelAndWritesItsBank) {
  support::click(*window().ChannelImages[13]);
  EXPECT_THAT(accesses(), ElementsAreArray(ExpectedBankWrite(kBase, 1, 0xDF)));
  EXPECT_EQ(level(13), 0);
  EXPECT_EQ(picture(13), Ring());
  EXPECT_FALSE(board_.output(13));

  recorder_.clear();
  support::click(*window().ChannelImages[13]);
  EXPECT_THAT(accesses(), ElementsAreArray(ExpectedBankWrite(kBase, 1, 0xFF)));
  EXPECT_EQ(level(13), 1);
  EXPECT_EQ(picture(13), Plus());
  EXPECT_TRUE(board_.output(13));
}

// Both clicks of the pair count, and each makes a complete bank write. Channel 40 is bit 0 of bank
// 5, hence 0xFE and then 0xFF, which ends at the level it began with.
TEST_F(ClickTest, DoubleClickFlipsTwice) {
  support::doubleClick(*window().ChannelImages[40]);
  EXPECT_THAT(accesses(), ElementsAreArray(Concat(ExpectedBankWrite(kBase, 5, 0xFE),
                                                  ExpectedBankWrite(kBase, 5, 0xFF))));
  EXPECT_EQ(level(40), 1);
  EXPECT_EQ(picture(40), Plus());
}

TEST_F(ClickTest, ClockButtonTogglesAndWritesItsLine) {
  support::clickButton(*window().ClockButton1);
  EXPECT_THAT(accesses(), ElementsAre(Write(kBase + 0x17, 0xB0)));
  EXPECT_TRUE(window().ClockButton1->down());
  EXPECT_FALSE(board_.clockLine(1));

  recorder_.clear();
  support::clickButton(*window().ClockButton1);
  EXPECT_THAT(accesses(), ElementsAre(Write(kBase + 0x17, 0xB2)));
  EXPECT_FALSE(window().ClockButton1->down());
  EXPECT_TRUE(board_.clockLine(1));
}

class KeyLanguageTest : public StartedConsoleTest {
 protected:
  ui::Edit& edit() { return *window().CommandEdit; }
  // Covers the 24 banks of 8 channels. A started window has them at 1, so a true result after a
  // refused command means that no level was changed.
  bool allLevelsOne() {
    for (int n = 0; n < 192; ++n)
      if (level(n) != 1) return false;
    return true;
  }
};

struct ChannelTextCase {
  const char* text;
  int channel;
};
void PrintTo(const ChannelTextCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ChannelTextTest : public KeyLanguageTest,
                        public testing::WithParamInterface<ChannelTextCase> {};

// Typing the sign runs the command on the text already in the box. The number must then still be
// there and be selected, ready to be replaced or used again.
TEST_P(ChannelTextTest, MinusSetsTheNamedChannelToZero) {
  const ChannelTextCase& c = GetParam();
  support::type(edit(), c.text);
  support::type(edit(), "-");
  const int bank = c.channel / 8;
  // For channel 191 this gives bank 23 and bit 7, so the data byte is 0x7F.
  const auto data = static_cast<std::uint8_t>(0xFF & ~(1 << (c.channel % 8)));
  EXPECT_THAT(accesses(), ElementsAreArray(ExpectedBankWrite(kBase, bank, data)));
  EXPECT_EQ(level(c.channel), 0);
  EXPECT_EQ(picture(c.channel), Ring());
  EXPECT_EQ(edit().text(), c.text);
  EXPECT_EQ(edit().selectedText(), c.text);
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
}

// A leading zero does not mean octal: "013" is 13, not 11. The hexadecimal cases use no digit A, B
// or C, because those letters typed into the box are clock commands.
INSTANTIATE_TEST_SUITE_P(Commands, ChannelTextTest,
                         testing::Values(ChannelTextCase{"13", 13}, ChannelTextCase{"  13", 13},
                                         ChannelTextCase{"013", 13}, ChannelTextCase{"$D", 13},
                                         ChannelTextCase{"xd", 13}, ChannelTextCase{"0xD", 13},
                                         ChannelTextCase{"0XD", 13}, ChannelTextCase{"x1", 1},
                                         ChannelTextCase{"0", 0}, ChannelTextCase{"191", 191}));

class InvalidTextTest : public KeyLanguageTest, public testing::WithParamInterface<const char*> {};

TEST_P(InvalidTextTest, ReportedAndNothingWritten) {
  const std::string text = GetParam();
  support::type(edit(), text);
  support::type(edit(), "+");
  // The full stop is added by the error box; the conversion's own message ends without one.
  EXPECT_THAT(app_.errorBoxes, ElementsAre("'" + text + "' is not a valid integer value."));
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(edit().text(), text);
  // After a failure the text stays unselected, unlike after a command that went through.
  EXPECT_EQ(edit().selectedText(), "");
  EXPECT_TRUE(allLevelsOne());
}

// The sign is swallowed before the text is read, so that it never enters the box.
TEST_F(KeyLanguageTest, SignIsSwallowedEvenWhenTheTextIsInvalid) {
  edit().setText("13d");
  for (char sign : {'+', '-'}) {
    // The handler takes the key by reference and sets it to zero to swallow it, so each round
    // passes a fresh copy. The value must be zero even though the call leaves by an exception.
    char key = sign;
    EXPECT_THROW(window().CommandEditKeyPress(&edit(), key), board::EConvertError);
    EXPECT_EQ(key, '\0');
  }
}

// A space is allowed only before the number, a prefix needs at least one digit after it, and an
// empty box is an error too.
INSTANTIATE_TEST_SUITE_P(Commands, InvalidTextTest,
                         testing::Values("13 ", "1 3", "13d", "x", "$", ""));

// The text converts to an integer but names no channel; named is the number that the message must
// contain, which can differ from the text.
struct OutOfRangeCase {
  const char* text;
  const char* named;
};
void PrintTo(const OutOfRangeCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class OutOfRangeTest : public KeyLanguageTest,
                       public testing::WithParamInterface<OutOfRangeCase> {};

TEST_P(OutOfRangeTest, ReportedAndNothingWritten) {
  const OutOfRangeCase& c = GetParam();
  edit().setText(c.text);  // pasted: "-" typed would be a command
  support::type(edit(), "-");
  ASSERT_EQ(app_.errorBoxes.size(), 1u);
  EXPECT_THAT(app_.errorBoxes[0], HasSubstr(c.named));
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(edit().text(), c.text);
  EXPECT_TRUE(allLevelsOne());
}

// 192 is one past the last channel. "$FFFFFFFF" fills all 32 bits and converts to -1, so the
// message names -1 and not the text that was entered.
INSTANTIATE_TEST_SUITE_P(Commands, OutOfRangeTest,
                         testing::Values(OutOfRangeCase{"192", "192"}, OutOfRangeCase{"-5", "-5"},
                                         OutOfRangeCase{"$FFFFFFFF", "-1"},
                                         OutOfRangeCase{"2147483647", "2147483647"}));

// The second plus acts on the "13" that the first left in the box. Neither changes a level, yet
// both send the whole bank again.
TEST_F(KeyLanguageTest, PlusOnAChannelAtOneStillWritesItsBank) {
  support::type(edit(), "13++");
  EXPECT_THAT(accesses(), ElementsAreArray(Concat(ExpectedBankWrite(kBase, 1, 0xFF),
                                                  ExpectedBankWrite(kBase, 1, 0xFF))));
  EXPECT_EQ(edit().selectedText(), "13");
}

// The minus and the plus both leave "13" selected, so the 7 takes its place; without the selection
// the box would read "137".
TEST_F(KeyLanguageTest, SelectedNumberIsReplacedByTheNextCharacter) {
  support::type(edit(), "13-+7");
  EXPECT_EQ(level(13), 1);
  EXPECT_EQ(edit().text(), "7");
  EXPECT_EQ(edit().selectedText(), "");
}

struct LetterCase {
  char letter;
  int line;
};
void PrintTo(const LetterCase& c, std::ostream* out) { *out << c.letter; }

class ClockLetterTest : public KeyLanguageTest, public testing::WithParamInterface<LetterCase> {};

TEST_P(ClockLetterTest, TogglesItsButtonAndWritesItsLineOnce) {
  const LetterCase& c = GetParam();
  // Puts a selected number in the box, so that the checks below can show that a clock letter
  // leaves both text and selection alone.
  support::type(edit(), "13-");
  recorder_.clear();
  const std::uint32_t control = kBase + 0x13 + 4u * c.line;
  ui::SpeedButton& button = *window().ClockButtons[c.line];

  support::type(edit(), std::string(1, c.letter));
  EXPECT_THAT(accesses(), ElementsAre(Write(control, 0xB0)));
  EXPECT_TRUE(button.down());
  EXPECT_FALSE(board_.clockLine(c.line));
  EXPECT_EQ(edit().text(), "13");
  EXPECT_EQ(edit().selectedText(), "13");

  support::type(edit(), std::string(1, c.letter));
  // The recorder was not cleared after the first letter, so the list holds one write for each of
  // the two key presses.
  EXPECT_THAT(accesses(), ElementsAre(Write(control, 0xB0), Write(control, 0xB2)));
  EXPECT_FALSE(button.down());
  EXPECT_TRUE(board_.clockLine(c.line));
  EXPECT_EQ(edit().text(), "13");
}

INSTANTIATE_TEST_SUITE_P(Commands, ClockLetterTest,
                         testing::Values(LetterCase{'A', 0}, LetterCase{'a', 0}, LetterCase{'B', 1},
                                         LetterCase{'b', 1}, LetterCase{'C', 2},
                                         LetterCase{'c', 2}));

TEST_F(KeyLanguageTest, EveryOtherCharacterEditsTheBox) {
  const std::string commands = "+-AaBbCc";
  // Runs through printable ASCII, 0x20 to 0x7E, leaving out the eight command characters. The
  // backspace empties the box again, so each character is checked on its own.
  for (int code = 0x20; code < 0x7F; ++code) {
    const char c = static_cast<char>(code);
    if (commands.find(c) != std::string::npos) continue;
    SCOPED_TRACE(std::string(1, c));
    support::type(edit(), std::string(1, c));
    EXPECT_EQ(edit().text(), std::string(1, c));
    support::type(edit(), "\b");
    EXPECT_EQ(edit().text(), "");
  }
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
}

}  // namespace
// karven-sim has one board: --board=1 is it, any other number stops start-up at discovery
// with no port touched.
TEST_F(ConsoleTest, SimulatedBoardIsBoardOneAndTheOnlyOne) {
  // Replaces the fixture's hand-built record with the registry data that the simulator itself
  // supplies.
  registry_ = board::sim::SimRegistry();
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    app_.errorBoxes.clear();
    // The new window is built before the assignment destroys the previous one.
    window_ = std::make_unique<console::TMainForm>(app_, registry_, faults_,
                                                   board::BoardChoice{number, ""});
    ASSERT_EQ(app_.errorBoxes.size(), 1u);
    EXPECT_EQ(app_.errorBoxes[0], "PCI-DIO24D/H number " + std::to_string(number) + " not found.");
    EXPECT_FALSE(window_->started());
    // The recorder needs no clearing here: ConsoleTest opens no window in its set-up, so any
    // access would come from the start-up that is expected to stop.
    EXPECT_THAT(accesses(), IsEmpty());
  }
  app_.errorBoxes.clear();
  window_ =
      std::make_unique<console::TMainForm>(app_, registry_, faults_, board::BoardChoice{1, ""});
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
  EXPECT_TRUE(window_->started());
  EXPECT_EQ(window_->BoardBase, board::sim::kSimBoardBase);
}

}  // namespace unit
