// Exclusion groups: the commands that define them, every way of changing levels against them
// (remote commands, *RCL, --recall at start, the window's click and command box), the order of
// the bank writes of a change of several banks, replayed on a second simulated board access by
// access, and the groups in the setups file and the channels' descriptions.
#include "instrument/exclusion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/setups_start.h"
#include "instrument/instrument.h"
#include "instrument/session.h"
#include "instrument/setup_file.h"
#include "instrument/setup_store.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/memory_folder.h"

namespace remote_test {
namespace {

using support::MemoryFolder;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int n = first; n <= last; ++n) out.push_back(n);
  return out;
}

// The first moment of a board's trace at which two channels of one group were at level 0,
// replayed access by access on a copy of the board as it was when the trace began; -1 when
// there is none. The replay must end where the board did.
long FirstBrokenMoment(const board::sim::SimBoard& start, const board::sim::SimBoard& recorded,
                       const std::vector<std::vector<int>>& groups) {
  board::sim::SimBoard replay = start;
  const std::vector<board::sim::Access> trace = recorded.accesses();
  EXPECT_EQ(trace.size(), recorded.accessCount()) << "the board's trace is not whole";
  long broken = -1;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].write)
      replay.write(trace[i].port, static_cast<std::uint8_t>(trace[i].value));
    else
      replay.read(trace[i].port);
    for (const std::vector<int>& group : groups) {
      int zeros = 0;
      for (int channel : group) zeros += replay.output(channel) ? 0 : 1;
      if (zeros > 1 && broken < 0) broken = static_cast<long>(i);
    }
  }
  for (int bank = 0; bank < 24; ++bank)
    EXPECT_EQ(replay.bankOutputs(bank), recorded.bankOutputs(bank)) << "the replay went astray";
  return broken;
}

// A started window whose setups and exclusion groups are kept in memory, as the program has
// them, with a remote session on it.
class ExclusionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    store_.emplace(folder_, "SIM", [](const std::string&) {});
    store_->setLabelShown(
        [this](int c, const std::string& l) { window().SetChannelDescription(c, l); });
    window().setLevelRule(&store_->exclusions());
    instrument_.emplace(window(), "SIM", &*store_);
    session_.emplace(*instrument_, "127.0.0.1:40000");
  }
  void TearDown() override { session_.reset(); }
  using SessionTest::run;
  std::string run(remote::Session& session, const std::string& line) {
    std::string answer;
    session.execute(line, answer);
    return answer;
  }

  MemoryFolder folder_;
  std::optional<remote::SetupStore> store_;
  std::optional<remote::Instrument> instrument_;
};

const std::string k3And100 =
    "-221,\"Settings conflict;Channels 3 and 100 of exclusion group 1 would be at level 0 "
    "together\"";

// Group 1 holds channels 3 (bank 0), 100 (bank 12) and 150 (bank 18); group 2 channels 4 and
// 5, in bank 0 beside 3; group 3 channels 5 and 150, one of each. Each case starts from every
// channel at 1 and the levels of before.
TEST_F(ExclusionTest, CommandsAgainstAGroup) {
  run("ROUT:EXCL:DEF 1,(@150,3,100);ROUTe:EXCLusion:DEFine 2,(@4:5);ROUT:EXCL:DEF 3,(@5,150)");
  ASSERT_THAT(errors(), IsEmpty());
  const struct {
    const char* before;
    const char* line;
    std::string error;  // empty: carried out
  } cases[] = {
      {"", "CHAN 0,(@3)", ""},
      {"", "CHAN 0,(@3,100)", k3And100},
      {"CHAN 0,(@3)", "CHAN 0,(@100)", k3And100},
      {"CHAN 0,(@3)", "CHAN OFF,(@150)",
       "-221,\"Settings conflict;Channels 3 and 150 of exclusion group 1 would be at level 0 "
       "together\""},
      {"CHAN 0,(@100)", "CHAN:LEV 0,(@3)", k3And100},
      {"CHAN 0,(@3)", "CHAN 0,(@3)", ""},
      {"CHAN 0,(@3)", "CHAN 1,(@3);CHAN 0,(@100)", ""},
      {"CHAN 0,(@3)", "CHAN 0,(@0:2,6:99,101:149,151:191)", ""},
      {"CHAN 0,(@3)", "BANK 0,(@12)", k3And100},
      {"CHAN 0,(@100)", "BANK 247,(@0)", k3And100},
      {"CHAN 0,(@100)", "BANK 255,(@12);BANK 247,(@0)", ""},
      {"", "BANK 247,(@0)", ""},
      {"", "BANK 0,(@0)",
       "-221,\"Settings conflict;Channels 4 and 5 of exclusion group 2 would be at level 0 "
       "together\""},
      {"CHAN 0,(@4)", "CHAN 0,(@5)",
       "-221,\"Settings conflict;Channels 4 and 5 of exclusion group 2 would be at level 0 "
       "together\""},
      {"CHAN 0,(@3)", "*RST", ""},
      {"CHAN 0,(@150)", "CHAN 0,(@5)",
       "-221,\"Settings conflict;Channels 5 and 150 of exclusion group 3 would be at level 0 "
       "together\""},
      {"CHAN 0,(@5)", "CHAN 0,(@150)",
       "-221,\"Settings conflict;Channels 5 and 150 of exclusion group 3 would be at level 0 "
       "together\""},
      {"CHAN 0,(@150)", "CHAN 0,(@4)", ""},
  };
  for (const auto& c : cases) {
    run(std::string("*RST;") + c.before);
    ASSERT_THAT(errors(), IsEmpty()) << c.before;
    const std::vector<std::uint8_t> banks = [&] {
      std::vector<std::uint8_t> out;
      for (int b = 0; b < 24; ++b) out.push_back(board_.bankOutputs(b));
      return out;
    }();
    recorder_.clear();
    run(c.line);
    if (c.error.empty()) {
      EXPECT_THAT(errors(), IsEmpty()) << c.line;
      EXPECT_THAT(accesses(), testing::Not(IsEmpty())) << c.line;
    } else {
      EXPECT_THAT(errors(), ElementsAre(c.error)) << c.before << " then " << c.line;
      EXPECT_THAT(accesses(), IsEmpty()) << c.line;
      for (int b = 0; b < 24; ++b) EXPECT_EQ(board_.bankOutputs(b), banks[b]) << c.line;
    }
    expectWindowFollowsBoard();
  }
  // A refusal is an execution error.
  run("*CLS;CHAN 0,(@3,100)");
  EXPECT_EQ(run("*ESR?"), "16\n");
}

TEST_F(ExclusionTest, DefineQueryAndDelete) {
  EXPECT_EQ(run("ROUT:EXCL:CAT?;ROUT:EXCL:DEF? 1"), "\"\";(@)\n");
  run("ROUT:EXCL:DEF 7,(@150,3,100,3);ROUT:EXCL:DEF 2,(@0:191)");
  EXPECT_EQ(run("ROUT:EXCL:CAT?;ROUT:EXCL:DEF? 7;ROUT:EXCL:DEF? 2;ROUT:EXCL:DEF? 32"),
            "2,7;(@3,100,150);(@0:191);(@)\n");
  EXPECT_EQ(folder_.files["SIM.setups"],
            "KARVEN setups 1\nexclusion 2 (@0:191)\nexclusion 7 (@3,100,150)\n");
  run("ROUT:EXCL:DEF 7,(@10,11)");  // a group defined again takes its new channels
  EXPECT_EQ(run("ROUT:EXCL:DEF? 7"), "(@10:11)\n");
  run("ROUT:EXCL:DEL 2");
  EXPECT_EQ(run("ROUT:EXCL:CAT?"), "7\n");
  run("ROUT:EXCL:DEL 5");  // not defined: nothing to do
  run("ROUT:EXCL:DEL:ALL");
  EXPECT_EQ(run("ROUT:EXCL:CAT?"), "\"\"\n");
  EXPECT_EQ(folder_.files["SIM.setups"], "KARVEN setups 1\n");
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(ExclusionTest, WrongDefinitionsChangeNothing) {
  run("ROUT:EXCL:DEF 1,(@1,2)");
  const std::string file = folder_.files["SIM.setups"];
  const struct {
    const char* line;
    std::string error;
  } cases[] = {
      {"ROUT:EXCL:DEF 0,(@1,2)", "-222,\"Data out of range;exclusion group 0 is outside 1 to 32\""},
      {"ROUT:EXCL:DEF 33,(@1,2)", "-222,\"Data out of range;exclusion group 33 is outside 1 to 32"},
      {"ROUT:EXCL:DEF 1,(@5)",
       "-224,\"Illegal parameter value;exclusion group 1 needs 2 to 192 channels, not 1\""},
      {"ROUT:EXCL:DEF 1,(@5,5)", "needs 2 to 192 channels, not 1"},
      {"ROUT:EXCL:DEF 1,(@5,192)", "-222,\"Data out of range;channel 192"},
      {"ROUT:EXCL:DEF 1,5", "-104,\"Data type error"},
      {"ROUT:EXCL:DEF 1", "-109,\"Missing parameter"},
      {"ROUT:EXCL:DEF? 0", "-222,\"Data out of range;exclusion group 0"},
      {"ROUT:EXCL:DEL 1,2", "-108,\"Parameter not allowed"},
      {"ROUT:EXCL:DEL:ALL 1", "-108,\"Parameter not allowed"},
  };
  for (const auto& c : cases) {
    run(c.line);
    EXPECT_THAT(errors(), ElementsAre(HasSubstr(c.error))) << c.line;
  }
  EXPECT_EQ(folder_.files["SIM.setups"], file);
  // Levels that already break the group it would be.
  run("CHAN 0,(@20,40)");
  recorder_.clear();
  run("ROUT:EXCL:DEF 3,(@40,1,20)");
  EXPECT_THAT(errors(), ElementsAre("-221,\"Settings conflict;Channels 20 and 40 are at level 0 "
                                    "together, which exclusion group 3 forbids\""));
  EXPECT_EQ(run("ROUT:EXCL:CAT?"), "1\n");
  EXPECT_THAT(accesses(), IsEmpty());
  run("ROUT:EXCL:DEF 3,(@40,1)");  // one of them at 0 is allowed
  EXPECT_THAT(errors(), IsEmpty());
}

// Another connection's lock refuses the setting commands of the groups; the queries answer.
// *RST, *SAV and *RCL leave the groups as they are.
TEST_F(ExclusionTest, LockAndSetupsLeaveTheGroups) {
  run("ROUT:EXCL:DEF 1,(@3,100)");
  remote::Session other(*instrument_, "127.0.0.1:40001");
  EXPECT_EQ(run(other, "SYST:LOCK:REQ?"), "1\n");
  const std::string file = folder_.files["SIM.setups"];
  for (const char* line : {"ROUT:EXCL:DEF 2,(@1,2)", "ROUT:EXCL:DEL 1", "ROUT:EXCL:DEL:ALL"}) {
    run(line);
    EXPECT_THAT(errors(), ElementsAre("-203,\"Command protected;the instrument is locked by "
                                      "127.0.0.1:40001\""))
        << line;
  }
  EXPECT_EQ(run("ROUT:EXCL:CAT?;ROUT:EXCL:DEF? 1"), "1;(@3,100)\n");
  EXPECT_EQ(folder_.files["SIM.setups"], file);
  // The lock's owner is held to the groups like everyone else.
  run(other, "CHAN 0,(@3,100)");
  EXPECT_EQ(run(other, "SYST:ERR?"), k3And100 + "\n");
  run(other, "SYST:LOCK:REL;*SAV 4;*RST;*RCL 4");
  EXPECT_EQ(run("ROUT:EXCL:CAT?;ROUT:EXCL:DEF? 1"), "1;(@3,100)\n");
}

// A recall from a bank above to a bank below and back: the banks that only raise are written
// first, and on the board's own trace, replayed access by access, no moment has both channels
// at level 0. Without the group the bank order is the old ascending one, and the replay finds
// the moment that this order makes.
TEST_F(ExclusionTest, RecallAcrossBanksBreaksNoMoment) {
  const std::vector<std::vector<int>> group = {{3, 150}};
  run("CHAN 0,(@150);*SAV 1;*RST;CHAN 0,(@3);*SAV 2;*RCL 1");
  ASSERT_THAT(errors(), IsEmpty());
  auto recall = [&](int n) {
    const board::sim::SimBoard start = board_;
    board_.clearAccesses();
    recorder_.clear();
    run("*RCL " + std::to_string(n));
    EXPECT_THAT(errors(), IsEmpty()) << n;
    EXPECT_THAT(clocksWritten(), ElementsAre(0, 1, 2));
    expectWindowFollowsBoard();
    return FirstBrokenMoment(start, board_, group);
  };
  EXPECT_GE(recall(2), 0) << "the old order never broke the pair";
  EXPECT_THAT(banksWritten(), ElementsAreArray(Range(0, 23)));
  run("*RCL 1;ROUT:EXCL:DEF 1,(@3,150)");
  ASSERT_THAT(errors(), IsEmpty());
  for (const auto& [n, lowered] : {std::pair(2, 0), std::pair(1, 18), std::pair(2, 0)}) {
    EXPECT_EQ(recall(n), -1) << "*RCL " << n;
    std::vector<int> order;
    for (int b = 0; b < 24; ++b)
      if (b != lowered) order.push_back(b);
    order.push_back(lowered);
    EXPECT_THAT(banksWritten(), ElementsAreArray(order)) << "*RCL " << n;
  }
}

// Two banks that each raise one channel and lower another, where each lowering needs the other
// bank's raise first: no order of whole bank writes keeps both groups, so the raises of both
// go first and the lowerings after. Group 1 is channels 0 and 8, group 2 channels 1 and 9; the
// change goes from 0 and 9 at level 0 to 1 and 8.
TEST_F(ExclusionTest, CrossedBanksAreWrittenInTwoSteps) {
  const std::vector<std::vector<int>> groups = {{0, 8}, {1, 9}};
  run("CHAN 0,(@1,8);*SAV 5;*RST;CHAN 0,(@0,9)");
  run("ROUT:EXCL:DEF 1,(@0,8);ROUT:EXCL:DEF 2,(@1,9)");
  ASSERT_THAT(errors(), IsEmpty());
  const board::sim::SimBoard start = board_;
  board_.clearAccesses();
  recorder_.clear();
  run("*RCL 5");
  EXPECT_THAT(errors(), IsEmpty());
  std::vector<int> order = Range(2, 23);
  for (int bank : {0, 1, 0, 1}) order.push_back(bank);
  EXPECT_THAT(banksWritten(), ElementsAreArray(order));
  EXPECT_EQ(FirstBrokenMoment(start, board_, groups), -1);
  EXPECT_EQ(board_.bankOutputs(0), 0xFD);
  EXPECT_EQ(board_.bankOutputs(1), 0xFE);
  expectWindowFollowsBoard();
}

// What a scan asks before each step: whether a change would be refused, with nothing written.
TEST_F(ExclusionTest, LevelRefusalAsksWithoutWriting) {
  console::BankBytes mask{};
  console::BankBytes levels{};
  mask[12] = 0x10;  // channel 100 to level 0
  run("CHAN 0,(@3)");
  EXPECT_EQ(window().LevelRefusal(mask, levels), "");
  run("ROUT:EXCL:DEF 1,(@3,100)");
  recorder_.clear();
  EXPECT_EQ(window().LevelRefusal(mask, levels),
            "Channels 3 and 100 of exclusion group 1 would be at level 0 together");
  mask[0] = 0x08;  // and channel 3 to level 1 with it
  levels[0] = 0xFF;
  EXPECT_EQ(window().LevelRefusal(mask, levels), "");
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(level(3), 0);
}

// A setup that breaks a group is refused whole, however it was saved: nothing is written.
TEST_F(ExclusionTest, RecallThatBreaksAGroupWritesNothing) {
  run("CHAN 0,(@3,100);*SAV 0;*RST;ROUT:EXCL:DEF 1,(@3,100)");
  ASSERT_THAT(errors(), IsEmpty());
  recorder_.clear();
  run("*RCL 0");
  EXPECT_THAT(errors(), ElementsAre(k3And100));
  EXPECT_THAT(accesses(), IsEmpty());
  expectWindowFollowsBoard();
}

// The operator is held to the groups too: a click or the command box that would break one
// shows the error box with the same text, and nothing is written or shown.
TEST_F(ExclusionTest, TheWindowsClickAndCommandBox) {
  run("ROUT:EXCL:DEF 1,(@3,100);CHAN 0,(@3)");
  ASSERT_THAT(errors(), IsEmpty());
  const ui::Bitmap ring = window().LevelBitmaps[0];
  const ui::Bitmap plus = window().LevelBitmaps[1];
  recorder_.clear();
  support::click(*window().ChannelImages[100]);
  const std::string box = "Channels 3 and 100 of exclusion group 1 would be at level 0 together.";
  EXPECT_THAT(app_.errorBoxes, ElementsAre(box));
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(level(100), 1);
  EXPECT_TRUE(picture(100) == plus);

  ui::Edit& edit = *window().CommandEdit;
  support::type(edit, "100-");
  EXPECT_THAT(app_.errorBoxes, ElementsAre(box, box));
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(edit.text(), "100");
  EXPECT_EQ(edit.selectedText(), "");
  EXPECT_EQ(level(100), 1);
  // Raising the other one first lets it through.
  support::click(*window().ChannelImages[3]);
  edit.setText("100");
  support::type(edit, "-");
  EXPECT_EQ(app_.errorBoxes.size(), 2u);
  EXPECT_EQ(level(3), 1);
  EXPECT_EQ(level(100), 0);
  EXPECT_TRUE(picture(100) == ring);
  expectWindowFollowsBoard();
}

// The window's hint, and what screen readers say of the indicator, names the groups beside the
// label; without groups it is the label alone.
TEST_F(ExclusionTest, DescriptionsNameTheGroups) {
  run("CHAN:LAB \"DUT power\",(@3);ROUT:EXCL:DEF 4,(@3,100);ROUT:EXCL:DEF 1,(@100,101)");
  ASSERT_THAT(errors(), IsEmpty());
  EXPECT_EQ(window().ChannelImages[3]->hint(), "DUT power; exclusion group 4");
  EXPECT_EQ(window().ChannelImages[100]->hint(), "exclusion groups 1, 4");
  EXPECT_EQ(window().ChannelImages[101]->hint(), "exclusion group 1");
  EXPECT_EQ(window().ChannelImages[102]->hint(), "");
  EXPECT_EQ(run("CHAN:LAB? (@3)"), "\"DUT power\"\n");
  run("ROUT:EXCL:DEL:ALL");
  EXPECT_EQ(window().ChannelImages[3]->hint(), "DUT power");
  EXPECT_EQ(window().ChannelImages[100]->hint(), "");
}

TEST(ExclusionFile, WritesWhatItReadsAndReadsAnOldFile) {
  remote::SetupData data;
  data.labels[3] = "x";
  data.exclusions[0] = {3, 100, 150};
  data.exclusions[31] = Range(0, 191);
  const std::string text = remote::SetupFileText(data);
  EXPECT_EQ(text,
            "KARVEN setups 1\nlabel 3 \"x\"\nexclusion 1 (@3,100,150)\nexclusion 32 (@0:191)\n");
  EXPECT_EQ(remote::ReadSetupFile(text), data);
  // A file from before the groups reads as it always did, with none.
  const remote::SetupData old =
      remote::ReadSetupFile("KARVEN setups 1\nsetup 2 \"\" BANK 255,(@0:23);CLOC 1,(@0:2)\n");
  for (const std::vector<int>& group : old.exclusions) EXPECT_THAT(group, IsEmpty());
  EXPECT_TRUE(old.setups[2].has_value());
}

TEST(ExclusionFile, WhatDoesNotRead) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"KARVEN setups 1\nexclusion 0 (@1,2)\n", "line 2: exclusion group '0' is outside 1 to 32"},
      {"KARVEN setups 1\nexclusion 33 (@1,2)\n", "exclusion group '33' is outside 1 to 32"},
      {"KARVEN setups 1\nexclusion 1 (@1,2)\nexclusion 1 (@3,4)\n",
       "line 3: exclusion group 1 is there twice"},
      {"KARVEN setups 1\nexclusion 1 (@2,1)\n", "are not in ascending order"},
      {"KARVEN setups 1\nexclusion 1 (@2,2)\n", "are not in ascending order"},
      {"KARVEN setups 1\nexclusion 1 (@2)\n", "exclusion group 1 has fewer than 2 channels"},
      {"KARVEN setups 1\nexclusion 1 (@1,192)\n", "channel 192"},
      {"KARVEN setups 1\nexclusion 1 (@1,2\n", "line 2: "},
      {"KARVEN setups 1\nexclusion 1\n", "line 2: "},
  };
  for (const auto& c : cases) {
    try {
      remote::ReadSetupFile(c.text);
      ADD_FAILURE() << "read: " << c.text;
    } catch (const remote::SetupFileError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.error)) << c.text;
    }
  }
}

// What the program says where: its lines for a script.
class Said final : public app::ProgramOutput {
 public:
  Said() : ProgramOutput("karven-sim") {}
  void information(const std::string&) override {}
  void optionError(const std::string&, const std::string&) override {}
  void listening(const std::string&) override {}
  void listenFailure(const std::string& line) override { failures.push_back(line); }
  void failure(const std::string&) override {}
  std::vector<std::string> failures;
};

// The groups of the file hold from the start: a --recall that breaks one is refused with the
// error box and standard error, nothing is written, and the window then keeps them too.
class ExclusionStartTest : public unit::StartedConsoleTest {
 protected:
  MemoryFolder folder_;
  Said said_;
};

TEST_F(ExclusionStartTest, ARecallAtStartThatBreaksAGroup) {
  remote::SetupData data;
  remote::Levels levels;
  levels.banks.fill(0xFF);
  levels.banks[0] = 0xF7;   // channel 3
  levels.banks[12] = 0xEF;  // channel 100
  data.setups[3] = remote::SavedSetup{levels, ""};
  data.exclusions[0] = {3, 100};
  folder_.files["SIM.setups"] = remote::SetupFileText(data);
  const auto setups = app::OpenSetups(app_, window(), folder_, "SIM", said_);
  ASSERT_NE(setups, nullptr);
  EXPECT_EQ(window().ChannelImages[3]->hint(), "exclusion group 1");
  app::Options options;
  options.recall = 3;
  app::RecallAtStart(app_, window(), setups.get(), options, said_);
  const std::string text =
      "setup 3 was not recalled (-221, Settings conflict): Channels 3 and 100 of exclusion "
      "group 1 would be at level 0 together.";
  EXPECT_THAT(app_.errorBoxes, ElementsAre(text));
  EXPECT_THAT(said_.failures, ElementsAre("karven-sim: " + text + "\n"));
  EXPECT_THAT(accesses(), IsEmpty());
  support::click(*window().ChannelImages[3]);
  support::click(*window().ChannelImages[100]);
  EXPECT_EQ(app_.errorBoxes.size(), 2u);
  EXPECT_EQ(level(3), 0);
  EXPECT_EQ(level(100), 1);
}

}  // namespace
}  // namespace remote_test
