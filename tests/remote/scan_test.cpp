// Scans on the in-memory window layer and the simulated board, on the fake clock: the commands
// and their errors, the steps as the board's outputs show them millisecond by millisecond, the
// three trigger sources, ABORt and *RST, *OPC, *OPC? and *WAI of the owner, the status bits,
// the refusals of the other clients and the operator who ends a scan, and saved setups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "instrument/setup_file.h"
#include "instrument/setup_store.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/memory_folder.h"
#include "transports/raw/server.h"

namespace remote_test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// A folder held in memory, for *SAV and *RCL.
using support::MemoryFolder;

// One instrument with setups, its owner client and another client.
class ScanTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    store_.emplace(folder_, "SIM", [](const std::string&) {});
    instrument_.emplace(window(), "SIM", &*store_);
    owner_.emplace(*instrument_, "127.0.0.1:40001");
    other_.emplace(*instrument_, "127.0.0.1:40002");
  }
  void TearDown() override {
    owner_.reset();
    other_.reset();
    session_.reset();
  }

  static std::string run(remote::Session& session, const std::string& line) {
    std::string answer;
    session.execute(line, answer);
    return answer;
  }
  std::string run(const std::string& line) { return run(*owner_, line); }
  using SessionTest::errors;
  // Goes on with a line held at a *WAI or *OPC?; its answers.
  std::string resume(remote::Session& session) {
    std::string answer;
    std::size_t done = 0;
    while (session.step(answer, remote::Session::kWholeLine, done) ==
           remote::Session::Progress::Underway) {
    }
    return answer;
  }
  static std::vector<std::string> errors(remote::Session& session) {
    std::vector<std::string> all;
    while (session.errors().count() > 0) all.push_back(session.errors().next());
    return all;
  }
  remote::Scan& scan() { return instrument_->scan(); }

  // Lets the clock go on a millisecond at a time, noting after each which of the channels
  // stand at 0 on the board: a letter per millisecond, the channel's index in channels as
  // 'a', 'b', ..., '.' for none, '!' for more than one.
  std::string timeline(int milliseconds, const std::vector<int>& channels) {
    std::string line;
    for (int ms = 0; ms < milliseconds; ++ms) {
      app_.advance(1);
      char mark = '.';
      for (std::size_t i = 0; i < channels.size(); ++i)
        if (!board_.output(channels[i])) mark = mark == '.' ? static_cast<char>('a' + i) : '!';
      line += mark;
    }
    return line;
  }

  MemoryFolder folder_;
  std::optional<remote::SetupStore> store_;
  std::optional<remote::Instrument> instrument_;
  std::optional<remote::Session> owner_;
  std::optional<remote::Session> other_;
};

// --- The settings' commands --------------------------------------------------------------

struct CommandCase {
  std::string line;
  std::string answer;
  std::string error;  // the start of the first error, "" for none
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << '"' << c.line << '"'; }

class ScanCommandTest : public ScanTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(ScanCommandTest, AnswersAndErrors) {
  const CommandCase& c = GetParam();
  EXPECT_EQ(run(c.line), c.answer);
  const std::vector<std::string> queued = errors(*owner_);
  if (c.error.empty()) {
    EXPECT_THAT(queued, IsEmpty());
  } else {
    ASSERT_FALSE(queued.empty());
    EXPECT_THAT(queued.front(), StartsWith(c.error));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScanCommandTest,
    testing::Values(
        // The list, in the order given, repeats and descending ranges kept.
        CommandCase{"ROUT:SCAN?;ROUT:SCAN:SIZE?", "(@);0\n", ""},
        CommandCase{"ROUT:SCAN (@3,12,100);ROUT:SCAN?;ROUT:SCAN:SIZE?", "(@3,12,100);3\n", ""},
        CommandCase{"ROUTE:SCAN (@1,1,2:0);:ROUT:SCAN?;:ROUTE:SCAN:SIZE?", "(@1,1,2,1,0);5\n", ""},
        CommandCase{"ROUT:SCAN (@5);ROUT:SCAN (@);ROUT:SCAN?", "(@)\n", ""},
        CommandCase{"ROUT:SCAN (@0:191,0:191,0:191,0:191,0:191,0:63);ROUT:SCAN:SIZE?", "1024\n",
                    ""},
        CommandCase{"ROUT:SCAN (@0:191,0:191,0:191,0:191,0:191,0:64)", "",
                    "-222,\"Data out of range;the scan list has 1025 entries"},
        CommandCase{"ROUT:SCAN (@192)", "", "-222,\"Data out of range;channel 192"},
        CommandCase{"ROUT:SCAN 5", "", "-104"},
        // Dwells: 0.01 s by default, 0.001 to 3600 s.
        CommandCase{"ROUT:CHAN:DEL? (@0,191)", "0.01,0.01\n", ""},
        CommandCase{"ROUT:CHAN:DEL 0.5,(@7:8);ROUT:CHAN:DEL? (@6:9)", "0.01,0.5,0.5,0.01\n", ""},
        CommandCase{"ROUTE:CHANNEL:DELAY 1E-3,(@1);DEL? (@1)", "0.001\n", ""},
        CommandCase{"ROUT:CHAN:DEL 3600,(@1);ROUT:CHAN:DEL? (@1)", "3600\n", ""},
        CommandCase{"ROUT:CHAN:DEL 0.0015,(@1);ROUT:CHAN:DEL? (@1)", "0.0015\n", ""},
        CommandCase{"ROUT:CHAN:DEL 0.0009,(@1)", "", "-222,\"Data out of range;dwell 0.0009"},
        CommandCase{"ROUT:CHAN:DEL 3601,(@1)", "", "-222"},
        CommandCase{"ROUT:CHAN:DEL -1,(@1)", "", "-222"},
        CommandCase{"ROUT:CHAN:DEL FAST,(@1)", "", "-104"},
        CommandCase{"ROUT:CHAN:DEL 0.1", "", "-109"},
        CommandCase{"ROUT:CHAN:DEL 0.1,(@1);ROUT:CHAN:DEL 5,(@1:2,999)", "", "-222"},
        // Trigger source, timer, count.
        CommandCase{"TRIG:SOUR?;TRIG:TIM?;TRIG:COUN?", "IMM;1;1\n", ""},
        CommandCase{"TRIG:SOUR BUS;SOUR?;SOUR TIMER;SOUR?;SOUR imm;SOUR?", "BUS;TIM;IMM\n", ""},
        CommandCase{"TRIG:SOUR EXT", "", "-224,\"Illegal parameter value;the trigger source"},
        CommandCase{"TRIG:SOUR 1", "", "-104"}, CommandCase{"TRIG:TIM 0.25;TIM?", "0.25\n", ""},
        CommandCase{"TRIG:TIM 86400;TIM?", "86400\n", ""},
        CommandCase{"TRIG:TIM 0.0005", "", "-222"}, CommandCase{"TRIG:TIM 86401", "", "-222"},
        CommandCase{"TRIG:COUN 1000000;COUN?", "1000000\n", ""},
        CommandCase{"TRIG:COUN INF;COUN?;COUN INFINITY;COUN?", "9.9E37;9.9E37\n", ""},
        CommandCase{"TRIG:COUN 0", "", "-222"}, CommandCase{"TRIG:COUN 1000001", "", "-222"},
        CommandCase{"TRIG:COUN 2.5", "", "-224"}, CommandCase{"TRIG:COUN MANY", "", "-224"},
        // Starting and triggering.
        CommandCase{"INIT", "", "-221,\"Settings conflict;the scan list is empty"},
        CommandCase{"*TRG", "", "-211,\"Trigger ignored;no scan waits for a trigger"},
        CommandCase{"ABOR;*OPC?", "1\n", ""},
        CommandCase{"ROUT:SCAN (@1);TRIG:SOUR BUS;INIT;INIT", "",
                    "-213,\"Init ignored;the scan of 127.0.0.1:40001 runs already"},
        CommandCase{"ROUT:SCAN (@1);TRIG:COUN INF;INIT;*TRG", "",
                    "-211,\"Trigger ignored;the scan of 127.0.0.1:40001 (channel 1 now) is not "
                    "waiting for *TRG"},
        CommandCase{"ROUT:SCAN (@1);TRIG:SOUR BUS;INIT;ROUT:SCAN (@2)", "",
                    "-221,\"Settings conflict;the scan of 127.0.0.1:40001 runs"},
        CommandCase{"ROUT:SCAN (@1);TRIG:SOUR BUS;INIT;TRIG:COUN 3", "", "-221"},
        CommandCase{"ROUT:SCAN (@1);TRIG:SOUR BUS;INIT;CHAN 0,(@50)", "", "-221"},
        CommandCase{"ROUT:SCAN (@1);TRIG:SOUR BUS;INIT;ROUT:SCAN?;TRIG:SOUR?", "(@1);BUS\n", ""}));

// --- Steps on the board --------------------------------------------------------------------

TEST_F(ScanTest, StepsPutOneChannelAtZeroForItsDwellInListOrder) {
  run("CHAN 0,(@3,12,100);ROUT:SCAN (@3,12,3,100);ROUT:CHAN:DEL 0.005,(@12);TRIG:COUN 2;INIT");
  // The start put every list channel at 1; channel 3's step runs from now.
  // The bank write that ends a step and the one that starts the next come in one event.
  EXPECT_EQ(timeline(70, {3, 12, 100}), std::string(9, 'a') + std::string(5, 'b') +
                                            std::string(10, 'a') + std::string(10, 'c') +
                                            std::string(10, 'a') + std::string(5, 'b') +
                                            std::string(10, 'a') + std::string(10, 'c') + ".");
  EXPECT_FALSE(scan().running());
  for (int channel : {3, 12, 100}) EXPECT_EQ(level(channel), 1) << channel;
  expectWindowFollowsBoard();
}

// The window's caption says which channel a scan drives, and is itself again after it.
TEST_F(ScanTest, CaptionShowsTheScan) {
  const std::string caption = form().caption();
  run("ROUT:SCAN (@7,9);TRIG:COUN 1;INIT");
  EXPECT_EQ(form().caption(), caption + " - scanning channel 7");
  app_.advance(25);
  EXPECT_EQ(form().caption(), caption);
}

TEST_F(ScanTest, BusTriggerStartsOneSweepEach) {
  run("ROUT:SCAN (@20,21);TRIG:SOUR BUS;TRIG:COUN 2;INIT");
  EXPECT_EQ(timeline(30, {20, 21}), std::string(30, '.'));
  EXPECT_EQ(run("STAT:OPER:COND?"), "32\n");
  run("*TRG");
  EXPECT_EQ(run("STAT:OPER:COND?"), "16\n");
  EXPECT_EQ(timeline(40, {20, 21}),
            std::string(9, 'a') + std::string(10, 'b') + std::string(21, '.'));
  EXPECT_EQ(run("STAT:OPER:COND?"), "32\n");
  run("*TRG");
  EXPECT_EQ(timeline(25, {20, 21}), std::string(9, 'a') + std::string(10, 'b') + "......");
  EXPECT_FALSE(scan().running());
  EXPECT_EQ(run("STAT:OPER:COND?;*TRG"), "0\n");
  EXPECT_THAT(errors(*owner_), ElementsAre(StartsWith("-211")));
}

TEST_F(ScanTest, TimerTriggerStartsEachSweepAPeriodAfterTheLast) {
  run("ROUT:SCAN (@40);TRIG:SOUR TIM;TRIG:TIM 0.05;TRIG:COUN 3;INIT");
  const std::string sweep = std::string(10, 'a') + std::string(40, '.');
  EXPECT_EQ("a" + timeline(149, {40}), sweep + sweep + sweep);
  EXPECT_EQ(run("STAT:OPER:COND?"), "0\n");
  EXPECT_FALSE(scan().running());
}

// A sweep longer than the timer: the next starts at once after it.
TEST_F(ScanTest, TimerShorterThanASweepRunsSweepsBackToBack) {
  run("ROUT:SCAN (@40,41);TRIG:SOUR TIM;TRIG:TIM 0.005;TRIG:COUN 2;INIT");
  EXPECT_EQ("a" + timeline(44, {40, 41}), std::string(10, 'a') + std::string(10, 'b') +
                                              std::string(10, 'a') + std::string(10, 'b') +
                                              ".....");
}

TEST_F(ScanTest, ImmediateSweepsRunBackToBackUntilAbort) {
  run("ROUT:SCAN (@1,2);TRIG:COUN INF;INIT");
  EXPECT_EQ("a" + timeline(49, {1, 2}), std::string(10, 'a') + std::string(10, 'b') +
                                            std::string(10, 'a') + std::string(10, 'b') +
                                            std::string(10, 'a'));
  EXPECT_TRUE(scan().running());
  EXPECT_EQ(run("ABOR;STAT:OPER:COND?;*OPC?"), "0;1\n");
  EXPECT_EQ(level(1), 1);
  EXPECT_EQ(timeline(30, {1, 2}), std::string(30, '.'));
  expectWindowFollowsBoard();
}

TEST_F(ScanTest, ResetEndsTheScanAndItsSettings) {
  run("ROUT:SCAN (@1,2);ROUT:CHAN:DEL 1,(@2);TRIG:SOUR TIM;TRIG:TIM 2;TRIG:COUN INF;INIT");
  EXPECT_EQ(run(*other_, "*RST"), "");
  EXPECT_THAT(errors(*other_), ElementsAre(StartsWith("-221")));
  EXPECT_TRUE(scan().running());
  EXPECT_EQ(run("*RST;ROUT:SCAN?;ROUT:CHAN:DEL? (@2);TRIG:SOUR?;TRIG:TIM?;TRIG:COUN?"),
            "(@);0.01;IMM;1;1\n");
  EXPECT_FALSE(scan().running());
  EXPECT_TRUE(board_.output(1));
}

// --- Overlapped INITiate ------------------------------------------------------------------

TEST_F(ScanTest, OperationCompleteQueryAnswersWhenTheScanEnds) {
  EXPECT_EQ(run("ROUT:SCAN (@5,6);*IDN?;INIT;*OPC?;CHAN? (@5)"), "");
  owner_->feed("ROUT:SCAN:SIZE?\n");
  EXPECT_TRUE(owner_->held());
  // Another client is served meanwhile; the owner's later commands wait.
  EXPECT_EQ(run(*other_, "*OPC?"), "1\n");
  app_.advance(15);
  EXPECT_EQ(resume(*owner_), "");
  app_.advance(10);
  EXPECT_FALSE(owner_->held());
  EXPECT_EQ(resume(*owner_), "KARVEN,PCI-DIO24D/H,SIM,1.1.0;1;1\n");
  std::string next;
  EXPECT_TRUE(owner_->runLine(next));
  EXPECT_EQ(next, "2\n");
}

TEST_F(ScanTest, WaitHoldsTheLaterCommands) {
  run("ROUT:SCAN (@5);ROUT:CHAN:DEL 0.02,(@5);INIT;*WAI;CHAN 0,(@9)");
  app_.advance(10);
  EXPECT_TRUE(board_.output(9));  // not yet: the scan still runs
  app_.advance(15);
  EXPECT_EQ(resume(*owner_), "");
  EXPECT_FALSE(board_.output(9));
  EXPECT_THAT(errors(*owner_), IsEmpty());
}

TEST_F(ScanTest, OperationCompleteCommandSetsTheBitWhenTheScanEnds) {
  EXPECT_EQ(run("*ESR?;ROUT:SCAN (@5);INIT;*OPC;*ESR?"), "128;0\n");
  app_.advance(15);
  EXPECT_EQ(run("*ESR?"), "1\n");
}

// Another client's *OPC? and *WAI do not wait for the owner's scan.
TEST_F(ScanTest, OtherClientsDoNotWaitForTheScan) {
  run("ROUT:SCAN (@5);TRIG:COUN INF;INIT");
  EXPECT_EQ(run(*other_, "*WAI;*OPC?"), "1\n");
  EXPECT_FALSE(other_->held());
}

// --- Status bits ---------------------------------------------------------------------------

TEST_F(ScanTest, StatusBitsGoThroughTheFiltersIntoTheEventRegister) {
  // The other client watches falling bits only; the owner rising ones (the preset).
  run(*other_, "STAT:OPER:PTR 0;NTR 48;STAT:OPER?");
  run("STAT:OPER?;ROUT:SCAN (@5);TRIG:SOUR BUS;TRIG:COUN 1;INIT;*TRG");
  // A whole scan ran between two commands of the other client, and it saw each fall.
  app_.advance(20);
  EXPECT_EQ(run(*other_, "STAT:OPER:COND?;STAT:OPER?;STAT:OPER?"), "0;48;0\n");
  EXPECT_EQ(run("STAT:OPER?"), "48\n");
  run("STAT:OPER:ENAB 16;INIT;*TRG");
  EXPECT_EQ(run("*STB?"), "128\n");
  app_.advance(20);
}

// --- Other clients and the operator --------------------------------------------------------

struct RefusedCase {
  std::string line;
};
class RefusedTest : public ScanTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, AnotherClientsChangeIsRefusedAndTheScanGoesOn) {
  run("BANK 255,(@0:23);ROUT:SCAN (@3,4);TRIG:COUN INF;INIT");
  EXPECT_EQ(run(*other_, GetParam().line), "");
  EXPECT_THAT(errors(*other_),
              ElementsAre(StartsWith("-221,\"Settings conflict;the scan of 127.0.0.1:40001 "
                                     "(channel 3 now) runs; ABORt from its client or the "
                                     "operator ends it")));
  EXPECT_TRUE(scan().running());
  EXPECT_EQ(timeline(12, {3, 4}), std::string(9, 'a') + "bbb");
  for (int channel = 0; channel < 192; ++channel)
    if (channel != 4) {
      EXPECT_TRUE(board_.output(channel)) << channel;
    }
  EXPECT_EQ(board_.clockLine(0), true);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedTest,
                         testing::Values(RefusedCase{"CHAN 0,(@50)"}, RefusedCase{"BANK 0,(@0)"},
                                         RefusedCase{"CLOC 0,(@0)"}, RefusedCase{"*RST"},
                                         RefusedCase{"*RCL 0"}, RefusedCase{"*TST?"},
                                         RefusedCase{"ABOR"}, RefusedCase{"*TRG"},
                                         RefusedCase{"ROUT:SCAN (@1)"},
                                         RefusedCase{"TRIG:SOUR BUS"}));

TEST_F(ScanTest, TheOwnersQueriesAndOthersQueriesStillAnswer) {
  run("ROUT:SCAN (@3);TRIG:COUN INF;INIT");
  EXPECT_EQ(run(*other_, "CHAN? (@3);ROUT:SCAN?;STAT:OPER:COND?"), "0;(@3);16\n");
  EXPECT_EQ(run("CHAN 1,(@3)"), "");
  EXPECT_THAT(errors(*owner_), ElementsAre(StartsWith("-221")));
}

// The operator always wins: each of the window's commands ends the scan first, and the owner
// learns of it.
struct OperatorCase {
  const char* name;
  std::function<void(ScanTest&)> act;
  int channel;  // the channel the operator set, -1 for none
  int level;
};
void PrintTo(const OperatorCase& c, std::ostream* out) { *out << c.name; }

class OperatorTest : public ScanTest, public testing::WithParamInterface<OperatorCase> {
 public:
  console::TMainForm& mainWindow() { return window(); }
};

TEST_P(OperatorTest, EndsTheScanThenTakesEffect) {
  run("BANK 255,(@0:23);ROUT:SCAN (@3,4);TRIG:COUN INF;INIT");
  app_.advance(3);
  ASSERT_FALSE(board_.output(3));
  GetParam().act(*this);
  EXPECT_FALSE(scan().running());
  EXPECT_THAT(errors(*owner_), ElementsAre("-200,\"Execution error;scan ended by the operator\""));
  if (GetParam().channel >= 0) {
    EXPECT_EQ(board_.output(GetParam().channel), GetParam().level != 0);
  }
  for (int channel = 0; channel < 192; ++channel)
    if (channel != GetParam().channel) {
      EXPECT_TRUE(board_.output(channel)) << channel;
    }
  const bool threeAtZero = GetParam().channel == 3 && GetParam().level == 0;
  EXPECT_EQ(timeline(30, {3, 4}), std::string(30, threeAtZero ? 'a' : '.'));
  expectWindowFollowsBoard();
}

INSTANTIATE_TEST_SUITE_P(
    Table, OperatorTest,
    testing::Values(
        // The click flips what the operator saw: channel 3 stood at 0, so it goes to 1.
        OperatorCase{"click on the step's channel",
                     [](ScanTest& t) {
                       support::click(*static_cast<OperatorTest&>(t).mainWindow().ChannelImages[3]);
                     },
                     3, 1},
        OperatorCase{"click on another channel",
                     [](ScanTest& t) {
                       support::click(
                           *static_cast<OperatorTest&>(t).mainWindow().ChannelImages[3 + 7]);
                     },
                     10, 0},
        OperatorCase{"command box",
                     [](ScanTest& t) {
                       support::type(*static_cast<OperatorTest&>(t).mainWindow().CommandEdit, "3-");
                     },
                     3, 0},
        OperatorCase{"clock key",
                     [](ScanTest& t) {
                       support::type(*static_cast<OperatorTest&>(t).mainWindow().CommandEdit, "b");
                     },
                     -1, 0},
        OperatorCase{"clock button",
                     [](ScanTest& t) {
                       support::clickButton(
                           *static_cast<OperatorTest&>(t).mainWindow().ClockButton2);
                     },
                     -1, 0}));

TEST_F(ScanTest, ThePagesActionEndsTheScanFirst) {
  run("ROUT:SCAN (@3,4);TRIG:COUN INF;INIT");
  remote::Session page(*instrument_, "127.0.0.1:40003", true);
  EXPECT_EQ(run(page, "CHAN 0,(@50)"), "");
  EXPECT_THAT(errors(page), IsEmpty());
  EXPECT_FALSE(scan().running());
  EXPECT_FALSE(board_.output(50));
  EXPECT_TRUE(board_.output(3));
  EXPECT_THAT(errors(*owner_), ElementsAre(HasSubstr("scan ended by the operator")));
}

TEST_F(ScanTest, TheOwnersEndEndsTheScan) {
  run("ROUT:SCAN (@3,4);TRIG:COUN INF;INIT");
  app_.advance(2);
  owner_.reset();
  EXPECT_FALSE(scan().running());
  EXPECT_TRUE(board_.output(3));
  EXPECT_EQ(timeline(20, {3, 4}), std::string(20, '.'));
}

TEST_F(ScanTest, ABoardFailureEndsTheScanWithHardwareError) {
  run("ROUT:SCAN (@3,4);TRIG:COUN INF;INIT");
  faults_.mismatchReads(base_, 0x01, support::FaultyPorts::kForever);
  app_.advance(12);
  faults_.heal();
  EXPECT_FALSE(scan().running());
  EXPECT_THAT(errors(*owner_), ElementsAre(StartsWith("-240,\"Hardware error;Bank 0")));
  EXPECT_EQ(run("STAT:OPER:COND?"), "0\n");
}

// --- Exclusion groups ---------------------------------------------------------------------

// The scan on a window that holds the exclusion groups, as the programs have it.
class ScanExclusionTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    window().setLevelRule(&store_->exclusions());
  }
};

const std::string k3And50 =
    "-221,\"Settings conflict;Channels 3 and 50 of exclusion group 1 would be at level 0 "
    "together";

// Channel 50 of group 1 stands at 0 outside the list: a scan with a step on 3 would break the
// group there, so INIT is refused before anything is written, the list's channel 1 still at 0.
TEST_F(ScanExclusionTest, InitOfAScanWhoseStepWouldBreakAGroupWritesNothing) {
  run("ROUT:EXCL:DEF 1,(@3,50);CHAN 0,(@1,50);ROUT:SCAN (@1,7,3,7)");
  ASSERT_THAT(errors(*owner_), IsEmpty());
  recorder_.clear();
  EXPECT_EQ(run("INIT;STAT:OPER:COND?;*OPC?"), "0;1\n");
  EXPECT_THAT(errors(*owner_),
              ElementsAre(k3And50 + " at the scan's step on channel 3; no step was taken\""));
  EXPECT_FALSE(scan().running());
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(level(1), 0);
  EXPECT_EQ(timeline(30, {1, 3, 7}), std::string(30, 'a'));
}

// Groups the scan keeps by itself, one channel at a time: the scan runs them all.
TEST_F(ScanExclusionTest, ScansThatKeepTheGroupsRun) {
  const struct {
    const char* setup;
    std::string timeline;  // channels 3, 4, 50
  } cases[] = {
      {"ROUT:EXCL:DEF 1,(@3,4);ROUT:SCAN (@3,4)", std::string(9, 'a') + std::string(10, 'b')},
      {"ROUT:EXCL:DEF 1,(@3,4,50);ROUT:SCAN (@3,4,3)",
       std::string(9, 'a') + std::string(10, 'b') + std::string(10, 'a')},
      // Channel 50 is in the list: the start puts it back at 1 first.
      {"CHAN 0,(@50);ROUT:EXCL:DEF 1,(@3,50);ROUT:SCAN (@3,50)",
       std::string(9, 'a') + std::string(10, 'c')},
  };
  for (const auto& c : cases) {
    run(std::string("ROUT:EXCL:DEL:ALL;*RST;") + c.setup + ";INIT");
    ASSERT_THAT(errors(*owner_), IsEmpty()) << c.setup;
    EXPECT_TRUE(scan().running()) << c.setup;
    const std::string rest(30 - c.timeline.size(), '.');
    EXPECT_EQ(timeline(30, {3, 4, 50}), c.timeline + rest) << c.setup;
    EXPECT_FALSE(scan().running()) << c.setup;
  }
}

// Another client defines a group while the scan runs, of a list channel and one that stands at
// 0 outside it. The step that would break it is not taken: the scan ends there, every list
// channel at 1, and its owner finds why; its *OPC? answers.
TEST_F(ScanExclusionTest, AStepThatAGroupRefusesEndsTheScan) {
  EXPECT_EQ(run("CHAN 0,(@50);ROUT:SCAN (@1,3);TRIG:COUN INF;INIT;*OPC?"), "");
  app_.advance(3);
  EXPECT_EQ(run(*other_, "ROUT:EXCL:DEF 1,(@3,50);SYST:ERR?"), "0,\"No error\"\n");
  EXPECT_EQ(timeline(20, {1, 3}), std::string(6, 'a') + std::string(14, '.'));
  EXPECT_FALSE(scan().running());
  EXPECT_EQ(resume(*owner_), "1\n");
  EXPECT_THAT(errors(*owner_),
              ElementsAre(k3And50 + "; the scan ended before its step on channel 3\""));
  EXPECT_EQ(run("STAT:OPER:COND?"), "0\n");
  EXPECT_FALSE(board_.output(50));
  for (int channel : {1, 3}) EXPECT_TRUE(board_.output(channel)) << channel;
  EXPECT_EQ(form().caption().find(" - scan"), std::string::npos);
  expectWindowFollowsBoard();
  // The next INIT is refused up front.
  EXPECT_EQ(run("INIT;SYST:ERR?"),
            k3And50 + " at the scan's step on channel 3; no step was taken\"\n");
}

// --- Saved setups -------------------------------------------------------------------------

TEST_F(ScanTest, SetupsKeepTheScanSettings) {
  const std::string plain = run("*LRN?");
  EXPECT_EQ(plain,
            "BANK 255,(@0:23);CLOC 1,(@0:2);ROUT:SCAN (@);ROUT:CHAN:DEL 0.01,(@0:191);TRIG:SOUR "
            "IMM;TRIG:TIM 1;TRIG:COUN 1\n");
  run("ROUT:SCAN (@9,3,4:6,6);ROUT:CHAN:DEL 0.25,(@4,9);TRIG:SOUR TIM;TRIG:TIM 2.5;"
      "TRIG:COUN INF");
  const std::string learnt = run("*LRN?");
  EXPECT_EQ(learnt,
            "BANK 255,(@0:23);CLOC 1,(@0:2);ROUT:SCAN (@9,3:6,6);ROUT:CHAN:DEL 0.01,(@0:3,5:8,"
            "10:191);ROUT:CHAN:DEL 0.25,(@4,9);TRIG:SOUR TIM;TRIG:TIM 2.5;TRIG:COUN INF\n");
  EXPECT_EQ(run("*SAV 2;*OPC?"), "1\n");
  EXPECT_THAT(folder_.files["SIM.setups"], HasSubstr("setup 2 \"\" " + learnt));
  run("*RST");
  EXPECT_EQ(run("*LRN?"), plain);
  EXPECT_EQ(run("*RCL 2;*LRN?"), learnt);
  // *LRN?'s line, played back, puts the same settings back.
  run("*RST");
  run(learnt.substr(0, learnt.size() - 1));
  EXPECT_EQ(run("*LRN?"), learnt);
  EXPECT_THAT(errors(*owner_), IsEmpty());
  // The file reads back to the same setups.
  const remote::SetupData read = remote::ReadSetupFile(folder_.files["SIM.setups"]);
  ASSERT_TRUE(read.setups[2]);
  EXPECT_EQ(read.setups[2]->scan, scan().settings);
}

// *LRN?'s line played back after other settings puts back exactly what it learnt, the scan
// settings as *RST leaves them too; so does a setup's line in the setups file, which is the same
// line, and one written before scans, without them.
TEST_F(ScanTest, ALearntLinePlayedBackAfterOtherSettingsPutsThemBack) {
  const std::string others =
      "ROUT:SCAN (@1:3);ROUT:CHAN:DEL 2,(@0:191);TRIG:SOUR TIM;TRIG:TIM 5;TRIG:COUN 7;"
      "CHAN 0,(@5);CLOC 0,(@1)";
  for (const char* learnt : {"", "ROUT:SCAN (@9,3,9);TRIG:SOUR BUS",
                             "ROUT:CHAN:DEL 0.25,(@4);TRIG:TIM 0.5;TRIG:COUN INF;CHAN 0,(@100)"}) {
    run(std::string("*RST;") + learnt);
    const std::string line = run("*LRN?");
    const remote::ScanSettings settings = scan().settings;
    run(others);
    ASSERT_NE(scan().settings, settings) << learnt;
    run(line.substr(0, line.size() - 1));
    EXPECT_EQ(scan().settings, settings) << learnt;
    EXPECT_EQ(run("*LRN?"), line) << learnt;
    EXPECT_THAT(errors(*owner_), IsEmpty()) << learnt;
  }
  run("*RST");
  const std::string reset = run("*LRN?");
  run("*SAV 4;*OPC?");
  EXPECT_THAT(folder_.files["SIM.setups"], HasSubstr("setup 4 \"\" " + reset));
  run(others + ";*RCL 4");
  EXPECT_EQ(scan().settings, remote::ScanSettings());
  const remote::SetupData before =
      remote::ReadSetupFile("KARVEN setups 1\nsetup 4 \"\" BANK 255,(@0:23);CLOC 1,(@0:2)\n");
  ASSERT_TRUE(before.setups[4]);
  EXPECT_EQ(before.setups[4]->scan, remote::ScanSettings());
}

TEST_F(ScanTest, ASetupSavedDuringAScanKeepsItsSettingsNotItsRunning) {
  run("ROUT:SCAN (@3);TRIG:COUN INF;INIT;*SAV 1");
  run("ABOR;*RST;*RCL 1");
  EXPECT_FALSE(scan().running());
  EXPECT_EQ(run("ROUT:SCAN?;TRIG:COUN?"), "(@3);9.9E37\n");
}

TEST(ScanSettingsFile, WrongScanCommandsDoNotRead) {
  const std::string start = "KARVEN setups 1\nsetup 0 \"\" BANK 255,(@0:23);CLOC 1,(@0:2);";
  for (const char* bad : {"ROUT:SCAN (@192)", "ROUT:CHAN:DEL 0,(@1)", "ROUT:CHAN:DEL 0.1",
                          "TRIG:SOUR EXT", "TRIG:TIM 0", "TRIG:COUN 0", "TRIG:COUN 01"}) {
    EXPECT_THROW(remote::ReadSetupFile(start + bad + "\n"), remote::SetupFileError) << bad;
  }
  const remote::SetupData data =
      remote::ReadSetupFile(start + "ROUT:SCAN (@1,1);TRIG:COUN 7;TRIG:SOUR BUS\n");
  ASSERT_TRUE(data.setups[0]);
  EXPECT_EQ(data.setups[0]->scan.list, (std::vector<int>{1, 1}));
  EXPECT_EQ(data.setups[0]->scan.count, 7);
  EXPECT_EQ(data.setups[0]->scan.source, remote::TriggerSource::Bus);
}

// --- The raw server: a held client steps aside ----------------------------------------------

TEST_F(ScanTest, TheServerServesOthersWhileAClientWaitsForItsScan) {
  remote::Server server(app_, *instrument_);
  server.listen("127.0.0.1", 0);
  support::FakeListener& peers = *app_.listener;
  const ui::ConnectionId a = peers.connect();
  const ui::ConnectionId b = peers.connect();
  peers.write(a, "ROUT:SCAN (@5,6);INIT;*OPC?\nROUT:SCAN:SIZE?\n");
  app_.runUntilIdle();
  peers.write(b, "*IDN?\nCHAN 0,(@9)\n");
  app_.runUntilIdle();
  EXPECT_EQ(peers.read(a), "");
  EXPECT_EQ(peers.read(b), "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n");
  peers.write(a, "*IDN?\n");
  app_.advance(15);
  EXPECT_EQ(peers.read(a), "");
  app_.advance(10);
  EXPECT_EQ(peers.read(a), "1\n2\nKARVEN,PCI-DIO24D/H,SIM,1.1.0\n");
}

}  // namespace
}  // namespace remote_test
