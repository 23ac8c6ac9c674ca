// Lines of the remote language on a started window and the simulated board: what each answers,
// what it writes (banks and clock lines, counted on the access log), what the window and the
// board hold afterwards, and the errors it queues.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "board/backend.h"
#include "console/LevelPictures.h"
#include "tests/remote/remote_fixture.h"
#include "transports/raw/server.h"

namespace remote_test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

std::vector<int> Range(int first, int last) {
  std::vector<int> all;
  for (int n = first; n <= last; ++n) all.push_back(n);
  return all;
}

std::map<int, int> AllBanks(int value) {
  std::map<int, int> all;
  for (int bank = 0; bank < 24; ++bank) all[bank] = value;
  return all;
}

struct LineCase {
  std::string line;
  std::string answer = {};
  std::vector<std::string> errors = {};  // each a prefix of the queued entry
  std::vector<int> banks = {};           // written, in order
  std::map<int, int> outputs = {};       // banks whose outputs end other than 0xFF
  std::vector<int> clocks = {};          // clock lines written, in order
  int lowClocks = 0;                     // bit i: line i ends low
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << '"' << c.line << '"'; }

const std::vector<LineCase>& LineCases() {
  static const std::vector<LineCase> cases = {
      // Identification and status.
      {"*IDN?", "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n"},
      {"*idn?", "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n"},
      {":*IDN?", "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n"},
      {"*OPC?", "1\n"},
      {"*WAI", ""},
      {"*CLS", ""},
      {"SYST:VERS?", "1999.0\n"},
      {"system:version?", "1999.0\n"},
      // Identify: the window shows itself; nothing is written to the board.
      {"SYST:IDEN?", "0\n"},
      {"SYST:IDEN ON;IDEN?", "1\n"},
      {"system:identify 1;:SYST:IDEN 0;:SYST:IDEN?", "0\n"},
      {"SYST:IDEN 2", "", {"-222"}},
      {"SYST:IDEN MAYBE", "", {"-224"}},
      {"SYST:IDEN", "", {"-109"}},
      {"SYST:ERR?", "0,\"No error\"\n"},
      {"SYSTem:ERRor:NEXT?", "0,\"No error\"\n"},
      {"SYST:ERR:COUN?", "0\n"},
      {"", ""},
      {" ;; ", ""},
      {"*OPC?;", "1\n"},
      // Channels: long, short, optional node, any case, white space.
      {"CHAN 0,(@13)", "", {}, {1}, {{1, 0xDF}}},
      {"CHANNEL:LEVEL OFF,(@13)", "", {}, {1}, {{1, 0xDF}}},
      {"chan:lev off,(@13)", "", {}, {1}, {{1, 0xDF}}},
      {":CHANnel 0 , ( @ 13 )", "", {}, {1}, {{1, 0xDF}}},
      {"CHAN\t#B0,(@#HD)", "", {}, {1}, {{1, 0xDF}}},
      {"CHAN 0.0E0,(@13)", "", {}, {1}, {{1, 0xDF}}},
      {"CHAN 1,(@13)", "", {}, {1}},  // written even when nothing changes
      {"CHAN ON,(@13)", "", {}, {1}},
      {"CHAN 0,(@13,13,12)", "", {}, {1}, {{1, 0xCF}}},
      {"CHAN 0,(@13,15,20:23)", "", {}, {1, 2}, {{1, 0x5F}, {2, 0x0F}}},
      {"CHAN 0,(@23:20,15,13)", "", {}, {1, 2}, {{1, 0x5F}, {2, 0x0F}}},
      {"CHAN 0,(@191,0)", "", {}, {0, 23}, {{0, 0xFE}, {23, 0x7F}}},
      {"CHAN 0,(@0:191)", "", {}, Range(0, 23), AllBanks(0)},
      {"CHAN 0,(@191:0)", "", {}, Range(0, 23), AllBanks(0)},
      {"CHAN 0,(@13);CHAN? (@12:14);BANK? (@1)", "1,0,1;223\n", {}, {1}, {{1, 0xDF}}},
      {"CHAN? (@13,0,191)", "1,1,1\n"},
      {"CHANnel:LEVel? (@13)", "1\n"},
      // Banks.
      {"BANK #HAA,(@0:23)", "", {}, Range(0, 23), AllBanks(0xAA)},
      {"BANK 223,(@1)", "", {}, {1}, {{1, 0xDF}}},
      {"BANK:DATA #HDF,(@1)", "", {}, {1}, {{1, 0xDF}}},
      {"bank #b11011111,(@1)", "", {}, {1}, {{1, 0xDF}}},
      {"BANK #Q337,(@1)", "", {}, {1}, {{1, 0xDF}}},
      {"BANK 2.23E2,(@1)", "", {}, {1}, {{1, 0xDF}}},
      {"BANK 0,(@23,1,1)", "", {}, {1, 23}, {{1, 0}, {23, 0}}},
      {"BANK 255,(@5)", "", {}, {5}},
      {"BANK 1,(@0);BANK? (@0:2);CHAN? (@0:1)", "1,255,255;1,0\n", {}, {0}, {{0, 0x01}}},
      // Clock lines.
      {"CLOC 0,(@0)", "", {}, {}, {}, {0}, 0b001},
      {"CLOCK:LEVEL LOW,(@2:0)", "", {}, {}, {}, {0, 1, 2}, 0b111},
      {"cloc:lev off,(@1)", "", {}, {}, {}, {1}, 0b010},
      {"CLOC HIGH,(@1)", "", {}, {}, {}, {1}},  // written even when nothing changes
      {"CLOC 1,(@2,2)", "", {}, {}, {}, {2}},
      {"CLOC 0,(@1);CLOC? (@0:2)", "1,0,1\n", {}, {}, {}, {1}, 0b010},
      // Reset: every bank 0 to 23, then the three lines.
      {"*RST", "", {}, Range(0, 23), {}, {0, 1, 2}},
      {"CHAN 0,(@5);CLOC 0,(@1);*RST;CHAN? (@5);CLOC? (@1)",
       "1;1\n",
       {},
       {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
       {},
       {1, 0, 1, 2}},
      // Headers that are not in the table.
      {"FOO", "", {"-113,\"Undefined header;'FOO'\""}},
      {"CHANN 0,(@1)", "", {"-113"}},
      {"CHAN:FOO 0,(@1)", "", {"-113"}},
      {"CHAN:LEV:LEV 0,(@1)", "", {"-113"}},
      {"*RST?", "", {"-113"}},
      {"SYST:VERS", "", {"-113"}},
      {"SYST:ERR:COUN", "", {"-113"}},
      {"*FOO", "", {"-113"}},
      // Malformed lines.
      {"CHAN?(@1)", "", {"-102"}},
      {"SYST::ERR?", "", {"-102"}},
      {"CHAN 0,(@1", "", {"-102"}},
      {"CHAN 0,(@1:)", "", {"-102"}},
      {"CHAN 0,(@1,,2)", "", {"-102"}},
      {"CHAN 0,(@x)", "", {"-102"}},
      // Parameters missing or too many.
      {"CHAN 0", "", {"-109"}},
      {"CHAN", "", {"-109"}},
      {"CHAN?", "", {"-109"}},
      {"CHAN 0,(@)", "", {"-109,\"Missing parameter;the channel list is empty\""}},
      {"CHAN 0,(@1),3", "", {"-108"}},
      {"*IDN? 1", "", {"-108"}},
      {"*RST 1", "", {"-108"}},
      {"CLOC? (@0),(@1)", "", {"-108"}},
      // Wrong types and values: nothing written.
      {"CHAN 0,13", "", {"-104"}},
      {"CHAN (@1),(@1)", "", {"-104"}},
      {"CHAN 1x,(@1)", "", {"-104"}},
      {"BANK ON,(@1)", "", {"-104"}},
      {"CHAN FOO,(@1)",
       "",
       {"-224,\"Illegal parameter value;the level 'FOO' is not 0, 1, OFF or ON\""}},
      {"CHAN LOW,(@1)", "", {"-224"}},
      {"CHAN 0.5,(@1)", "", {"-224"}},
      {"CLOC MIDDLE,(@1)", "", {"-224"}},
      {"BANK 1.5,(@1)", "", {"-224"}},
      {"CHAN 2,(@1)", "", {"-222,\"Data out of range;level 2 is outside 0 to 1\""}},
      {"CHAN -1,(@1)", "", {"-222"}},
      {"CHAN 0,(@192)", "", {"-222,\"Data out of range;channel 192 is outside 0 to 191\""}},
      {"CHAN 0,(@0,192)", "", {"-222"}},
      {"CHAN 0,(@190:200)", "", {"-222"}},
      {"CHAN? (@-1)", "", {"-222,\"Data out of range;channel -1 is outside 0 to 191\""}},
      {"BANK 256,(@0)", "", {"-222,\"Data out of range;bank data 256 is outside 0 to 255\""}},
      {"BANK -1,(@0)", "", {"-222"}},
      {"BANK 1,(@24)", "", {"-222,\"Data out of range;bank 24 is outside 0 to 23\""}},
      {"CLOC 0,(@3)", "", {"-222,\"Data out of range;clock line 3 is outside 0 to 2\""}},
      {"CLOC 0,(@0:3)", "", {"-222"}},
      // A command error ends the line; an execution error does not; a query that fails
      // answers nothing.
      {"CHAN 0,(@1);FOO;CHAN 0,(@9)", "", {"-113"}, {0}, {{0, 0xFD}}},
      {"CHAN 0,(@192);CHAN 0,(@9)", "", {"-222"}, {1}, {{1, 0xFD}}},
      {"CHAN? (@192);*OPC?", "1\n", {"-222"}},
      {"*OPC?;CHAN? (@1,200);*OPC?", "1;1\n", {"-222"}},
      {"CHAN 2,(@1);*CLS;SYST:ERR:COUN?", "0\n"},
      {"FOO;BAR", "", {"-113"}},
      {"CHAN 2,(@1);CHAN 0,(@192);SYST:ERR:COUN?;SYST:ERR?",
       "2;-222,\"Data out of range;level 2 is outside 0 to 1\"\n",
       {"-222,\"Data out of range;channel 192"}},
      // Bytes that are not text cost the whole line.
      {std::string("CHAN 0,(@1)\0", 12),
       "",
       {"-101,\"Invalid character;byte 0x00 at column 12 is not text\""}},
      {"\xFF*IDN?", "", {"-101"}},
      {"*IDN?;CHAN 0,(@1)\x7F", "", {"-101"}},
      {"*IDN?\r", "", {"-101"}},
      // A common command needs its '*'.
      {"RST", "", {"-113,\"Undefined header;'RST'\""}},
      {"CHAN 0,(@1);RST", "", {"-113"}, {0}, {{0, 0xFD}}},
      {"IDN?", "", {"-113"}},
      {"CLS", "", {"-113"}},
      {"OPC?", "", {"-113"}},
      {"wai", "", {"-113"}},
      // An error's detail repeats at most 100 characters of the offending text.
      {std::string(300, 'X'), "", {"-113,\"Undefined header;'" + std::string(100, 'X') + "...'\""}},
      {"CHAN " + std::string(300, '9') + ",(@1)",
       "",
       {"-222,\"Data out of range;level " + std::string(100, '9') + "... is outside 0 to 1\""}},
      {"CHAN? (@1," + std::string(300, 'a') + ")",
       "",
       {"-102,\"Syntax error;'" + std::string(100, 'a') + "...' in the channel list"}},
  };
  return cases;
}

class LineTest : public SessionTest, public testing::WithParamInterface<LineCase> {};

TEST_P(LineTest, AnswersWritesAndErrors) {
  const LineCase& c = GetParam();
  EXPECT_EQ(run(c.line), c.answer);
  std::vector<testing::Matcher<std::string>> errorMatchers;
  for (const std::string& prefix : c.errors) errorMatchers.push_back(StartsWith(prefix));
  EXPECT_THAT(errors(), ElementsAreArray(errorMatchers));
  EXPECT_THAT(banksWritten(), ElementsAreArray(c.banks));
  EXPECT_THAT(clocksWritten(), ElementsAreArray(c.clocks));
  for (int bank = 0; bank < 24; ++bank) {
    const auto found = c.outputs.find(bank);
    EXPECT_EQ(board_.bankOutputs(bank), found == c.outputs.end() ? 0xFF : found->second)
        << "bank " << bank;
  }
  for (int line = 0; line < 3; ++line)
    EXPECT_EQ(board_.clockLine(line), !((c.lowClocks >> line) & 1)) << "clock line " << line;
  expectWindowFollowsBoard();
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTest, testing::ValuesIn(LineCases()));

class SessionEffectsTest : public SessionTest {};

// A remote command changes the indicator's picture as a click does and leaves the operator's
// command box alone: its text, its selection and the focus.
TEST_F(SessionEffectsTest, PicturesFollowAndTheCommandBoxIsLeftAlone) {
  support::type(*window().CommandEdit, "42");
  window().CommandEdit->selectAll();
  run("CHAN 0,(@13,42);CLOC 0,(@2)");
  EXPECT_EQ(picture(13), console::LevelPictures()[0]);
  EXPECT_EQ(picture(42), console::LevelPictures()[0]);
  EXPECT_EQ(picture(14), console::LevelPictures()[1]);
  EXPECT_TRUE(window().ClockButton2->down());
  EXPECT_EQ(window().CommandEdit->text(), "42");
  EXPECT_EQ(window().CommandEdit->selectedText(), "42");
  EXPECT_TRUE(window().CommandEdit->focused());
  // The operator's next command works on what the remote one left.
  support::click(*window().ChannelImages[13]);
  EXPECT_EQ(level(13), 1);
  EXPECT_EQ(board_.bankOutputs(1), 0xFF);
}

// A screen reader hears of a remote change what it hears of the operator's: the indicator's
// accessible text and one announcement per change.
TEST_F(SessionEffectsTest, ScreenReaderHearsRemoteChangesAsTheOperatorsOwn) {
  auto& image = dynamic_cast<support::FakePicture&>(*window().ChannelImages[13]);
  struct Case {
    std::string line;  // empty: the operator's click
    const char* state;
  };
  const Case cases[] = {
      {"CHAN 0,(@13)", "level 0"},      {"", "level 1"},
      {"BANK 0,(@1)", "level 0"},       {"*RST", "level 1"},
      {"CHAN OFF,(@0:191)", "level 0"}, {"", "level 1"},
  };
  for (const Case& c : cases) {
    const int before = image.announcements();
    if (c.line.empty())
      support::click(image);
    else
      run(c.line);
    EXPECT_EQ(image.screenReaderName(), "Channel 13") << c.line;
    EXPECT_EQ(image.screenReaderState(), c.state) << c.line;
    EXPECT_EQ(image.screenReaderOn(), std::string(c.state) == "level 1") << c.line;
    EXPECT_EQ(image.announcements() - before, 1) << c.line;
  }
}

// Queries answer from the window: a board that reads back wrong does not change the answer,
// and nothing is read.
TEST_F(SessionEffectsTest, QueriesNeverTouchTheBoard) {
  run("CHAN 0,(@13)");
  recorder_.clear();
  EXPECT_EQ(run("CHAN? (@0:191);BANK? (@0:23);CLOC? (@0:2);*IDN?;SYST:ERR?").size(),
            383u + 1 + 95 + 1 + 5 + 1 + 29 + 1 + 12 + 1);
  EXPECT_THAT(accesses(), IsEmpty());
}

// Identify reaches the window, without a port access, and ends when turned off.
TEST_F(SessionEffectsTest, IdentifyShowsTheWindowAndLeavesTheBoard) {
  auto& form = dynamic_cast<support::FakeForm&>(window().form());
  const std::string caption = form.caption();
  recorder_.clear();
  run("SYST:IDEN ON");
  EXPECT_TRUE(form.identifying());
  EXPECT_EQ(form.caption(), caption);
  run("SYST:IDEN OFF");
  EXPECT_FALSE(form.identifying());
  EXPECT_THAT(accesses(), IsEmpty());
}

TEST_F(SessionEffectsTest, QueueOverflowKeepsTheOldest) {
  for (int i = 0; i < 40; ++i) run("CHAN 0,(@" + std::to_string(200 + i) + ")");
  EXPECT_EQ(run("SYST:ERR:COUN?"), "32\n");
  EXPECT_EQ(run("SYST:ERR?"), "-222,\"Data out of range;channel 200 is outside 0 to 191\"\n");
  const std::vector<std::string> rest = errors();
  ASSERT_EQ(rest.size(), 31u);
  EXPECT_EQ(rest.back(), "-350,\"Queue overflow\"");
}

// A bank whose read-back never matches: the banks before it stay written, its levels are put
// back, later banks are not written; the failure is -240 with the error box's text, and no error
// box opens.
TEST_F(SessionEffectsTest, ReadBackThatNeverMatches) {
  faults_.mismatchReads(base_, 0x01, support::FaultyPorts::kForever, /*skip=*/1);
  EXPECT_EQ(run("CHAN 0,(@3,13,22);CHAN? (@3,13,22);*OPC?"), "0,1,1;1\n");
  EXPECT_EQ(board_.bankOutputs(0), 0xF7);
  EXPECT_EQ(board_.bankOutputs(1), 0xFF);
  EXPECT_EQ(board_.bankOutputs(2), 0xFF);
  EXPECT_THAT(banksWritten(), ElementsAre(0));  // bank 1 never reached its strobe
  EXPECT_THAT(errors(), ElementsAre("-240,\"Hardware error;Bank 1 was not latched: port A read "
                                    "back 0xDE instead of 0xDF.\""));
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
  expectWindowFollowsBoard();

  faults_.heal();
  recorder_.clear();
  run("*RST");
  EXPECT_THAT(banksWritten(), ElementsAreArray(Range(0, 23)));
  expectWindowFollowsBoard();
}

TEST_F(SessionEffectsTest, ResetStopsAtTheFailingBankAndWritesNoClockLine) {
  run("CLOC 0,(@0:2)");
  recorder_.clear();
  faults_.mismatchReads(base_, 0x01, support::FaultyPorts::kForever, /*skip=*/5);
  run("*RST");
  EXPECT_THAT(banksWritten(), ElementsAre(0, 1, 2, 3, 4));
  EXPECT_THAT(clocksWritten(), IsEmpty());
  EXPECT_THAT(errors(), ElementsAre(StartsWith("-240,\"Hardware error;Bank 5 was not latched")));
  expectWindowFollowsBoard();
}

// A clock line whose timer refuses the write keeps its button; no later line is written.
TEST_F(SessionEffectsTest, ClockLineFailure) {
  faults_.failAt(1 + 1, "Port access refused");  // line 0's word passes, line 1's fails
  run("CLOC 0,(@0:2)");
  EXPECT_THAT(errors(), ElementsAre("-240,\"Hardware error;Port access refused.\""));
  EXPECT_TRUE(window().ClockButton0->down());
  EXPECT_FALSE(window().ClockButton1->down());
  EXPECT_FALSE(window().ClockButton2->down());
  EXPECT_THAT(clocksWritten(), ElementsAre(0));
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
  expectWindowFollowsBoard();
}

// After a failed start-up every setting command refuses with start-up's failure text and
// nothing reaches the board; queries still answer. When discovery failed the grid was never
// built: a channel answers 1, the level every channel starts with.
class FailedStartupTest : public unit::ConsoleTest {
 protected:
  FailedStartupTest() { registry_ = board::MemoryRegistryStore(); }
  void SetUp() override {
    start();
    ASSERT_FALSE(window().started());
    ASSERT_EQ(app_.errorBoxes.size(), 1u);
    recorder_.clear();
    session_.emplace(window(), board::BaseAddressSerial(window().BoardBase));
  }
  std::string run(const std::string& line) {
    std::string answer;
    session_->execute(line, answer);
    return answer;
  }
  std::optional<remote::Session> session_;
};

TEST_F(FailedStartupTest, SettingCommandsRefuseAndQueriesAnswer) {
  const std::string refusal = "-241,\"Hardware missing;" + window().startupFailure() + "\"";
  for (const char* line : {"CHAN 0,(@13)", "BANK 0,(@0)", "CLOC 0,(@0)", "*RST"}) {
    EXPECT_EQ(run(line), "") << line;
    EXPECT_EQ(run("SYST:ERR?"), refusal + "\n") << line;
  }
  EXPECT_EQ(run("CHAN? (@13,191);BANK? (@0);CLOC? (@0:2);*IDN?"),
            "1,1;255;1,1,1;KARVEN,PCI-DIO24D/H,0,1.1.0\n");
  // A wrong parameter is still reported as such.
  run("CHAN 0,(@192)");
  EXPECT_THAT(run("SYST:ERR?"), StartsWith("-222"));
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(app_.errorBoxes.size(), 1u);
  EXPECT_FALSE(window().ClockButton0->down());
}

TEST(BoardSerial, BaseAddressOrZero) {
  support::FakeApplication app;
  board::MemoryRegistryStore registry = unit::RegistryWithBoard(0xD000 | 1);
  board::sim::SimBoard board(0xD000);
  console::TMainForm window(app, registry, board);
  EXPECT_EQ(board::BaseAddressSerial(window.BoardBase), "0xD000");
  board::MemoryRegistryStore none;
  console::TMainForm lost(app, none, board);
  EXPECT_EQ(board::BaseAddressSerial(lost.BoardBase), "0");
}

}  // namespace
}  // namespace remote_test
