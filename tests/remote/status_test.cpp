// The status system, the self-test, the learn string and the lock, on a started window and the
// simulated board: what lines do to a connection's registers, the transitions of the
// instrument's conditions as every connection sees them, and two connections sharing one
// instrument.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "tests/remote/remote_fixture.h"
#include "transports/raw/server.h"

namespace remote_test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::StartsWith;

// Lines run one at a time in a fresh connection, then a query whose answer shows the registers.
struct RegisterCase {
  std::vector<std::string> lines;
  std::string query;
  std::string answer;
};

void PrintTo(const RegisterCase& c, std::ostream* out) {
  for (const std::string& line : c.lines) *out << '"' << line << "\" ";
  *out << "then \"" << c.query << '"';
}

std::vector<std::string> Repeat(const std::string& line, int times) {
  return std::vector<std::string>(times, line);
}
std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

const std::vector<RegisterCase>& RegisterCases() {
  static const std::vector<RegisterCase> cases = {
      // A new connection's registers: PON, nothing else; *ESR? clears.
      {{}, "*ESR?;*ESR?", "128;0"},
      {{}, "*STB?;*ESE?;*SRE?", "0;0;0"},
      {{}, "STAT:OPER:ENAB?;STAT:OPER:PTR?;STAT:OPER:NTR?", "0;32767;0"},
      {{}, "STAT:QUES:ENAB?;STAT:QUES:PTR?;STAT:QUES:NTR?", "0;32767;0"},
      {{}, "STAT:QUES:COND?;STAT:QUES?;STAT:OPER:COND?;STATUS:OPERATION:EVENT?", "0;0;0;0"},
      {{}, "*OPT?", "0"},
      // Each error class sets its bit.
      {{"*CLS", "FOO"}, "*ESR?", "32"},
      {{"*CLS", "CHAN 0,(@1"}, "*ESR?", "32"},
      {{"*CLS", "CHAN 0"}, "*ESR?", "32"},
      {{"*CLS", std::string("*IDN?\x01", 6)}, "*ESR?", "32"},
      {{"*CLS", "CHAN 2,(@1)"}, "*ESR?", "16"},
      {{"*CLS", "CHAN MAYBE,(@1)"}, "*ESR?", "16"},
      {{"*CLS", "CHAN 2,(@1);FOO"}, "*ESR?", "48"},
      {{"*CLS", "*OPC"}, "*ESR?", "1"},
      // A full queue's overflow is a device error on top of the errors' own class.
      {Then({"*CLS"}, Repeat("CHAN 2,(@1)", 33)), "*ESR?;SYST:ERR:COUN?", "24;32"},
      {Then({"*CLS"}, Repeat("CHAN 2,(@1)", 32)), "*ESR?", "16"},
      // Masks and their range.
      {{"*ESE 36"}, "*ESE?", "36"},
      {{"*ESE #HFF"}, "*ESE?", "255"},
      {{"*ESE 20", "*ESE 256"},
       "*ESE?;SYST:ERR?",
       "20;-222,\"Data out of range;mask 256 is outside 0 to 255\""},
      {{"*ESE -1"}, "SYST:ERR?", "-222,\"Data out of range;mask -1 is outside 0 to 255\""},
      {{"*ESE 1.5"},
       "SYST:ERR?",
       "-224,\"Illegal parameter value;the mask '1.5' is not a whole number\""},
      {{"*ESE ON"}, "SYST:ERR?", "-104,\"Data type error;the mask 'ON' is not a number\""},
      {{"*ESE"}, "SYST:ERR?", "-109,\"Missing parameter;'*ESE' takes 1 parameter, not 0\""},
      {{"*SRE 255"}, "*SRE?", "191"},
      {{"STAT:OPER:ENAB 32767"}, "STAT:OPER:ENAB?", "32767"},
      {{"STAT:QUES:PTR 32768"},
       "STAT:QUES:PTR?;SYST:ERR?",
       "32767;-222,\"Data out of range;mask 32768 is outside 0 to 32767\""},
      // The Status Byte: error queue, ESB, MSS, MAV.
      {{"FOO"}, "*STB?", "4"},
      {{"*CLS", "*ESE 32", "FOO"}, "*STB?", "36"},
      {{"*CLS", "*ESE 16", "FOO"}, "*STB?", "4"},
      {{"*CLS", "*ESE 32", "*SRE 32", "FOO"}, "*STB?", "100"},
      {{"*SRE 4", "FOO"}, "*STB?", "68"},
      {{"*SRE 64", "FOO"}, "*STB?", "4"},
      {{"*ESE 128"}, "*STB?;*ESR?;*STB?", "32;128;16"},
      {{}, "*IDN?;*STB?", "KARVEN,PCI-DIO24D/H,SIM,1.1.0;16"},
      {{"*SRE 16"}, "*OPC?;*STB?", "1;80"},
      // Reading the queue empties its summary.
      {{"FOO"}, "SYST:ERR?;*STB?", "-113,\"Undefined header;'FOO'\";16"},
      {{"FOO", "CHAN 2,(@1)"},
       "SYST:ERR:ALL?;SYST:ERR:COUN?",
       "-113,\"Undefined header;'FOO'\",-222,\"Data out of range;level 2 is outside 0 to 1\";0"},
      {{}, "SYST:ERR:ALL?", "0,\"No error\""},
      // *CLS clears the queue, the ESR and the event registers; masks and filters stay.
      {{"*ESE 32", "*SRE 32", "STAT:OPER:NTR 5", "FOO", "*CLS"},
       "*STB?;*ESR?;*ESE?;*SRE?;STAT:OPER:NTR?",
       "0;0;32;32;5"},
      {{"SYST:LOCK:REQ?", "*CLS"}, "STAT:OPER?;STAT:OPER:COND?", "0;256"},
      // *RST leaves the status registers alone.
      {{"*ESE 32", "FOO", "*RST"}, "*STB?;*ESE?", "36;32"},
      // STATus:PRESet: enables 0, PTR all, NTR none; the event registers stay.
      {{"STAT:OPER:ENAB 5", "STAT:QUES:PTR 7", "STAT:QUES:NTR 9", "STAT:OPER:NTR 1", "STAT:PRES"},
       "STAT:OPER:ENAB?;STAT:QUES:PTR?;STAT:QUES:NTR?;STAT:OPER:NTR?",
       "0;32767;0;0"},
      {{"SYST:LOCK:REQ?", "STAT:PRES"}, "STAT:OPER?", "256"},
      // OPERation bit 8: the lock, through the transition filters into the summary.
      {{"SYST:LOCK:REQ?"}, "STAT:OPER:COND?;STAT:OPER?;STAT:OPER?", "256;256;0"},
      {{"STAT:OPER:ENAB 256", "SYST:LOCK:REQ?"}, "*STB?", "128"},
      {{"STAT:OPER:ENAB 256", "*SRE 128", "SYST:LOCK:REQ?"}, "*STB?", "192"},
      {{"STAT:OPER:ENAB 255", "SYST:LOCK:REQ?"}, "*STB?", "0"},
      {{"STAT:OPER:PTR 0", "SYST:LOCK:REQ?"}, "STAT:OPER?", "0"},
      {{"SYST:LOCK:REQ?", "STAT:OPER?", "SYST:LOCK:REL"}, "STAT:OPER?", "0"},
      {{"SYST:LOCK:REQ?", "STAT:OPER?", "STAT:OPER:NTR 256", "SYST:LOCK:REL"}, "STAT:OPER?", "256"},
      {{"STAT:OPER:PTR 0", "STAT:OPER:NTR 256", "SYST:LOCK:REQ?;SYST:LOCK:REL"},
       "STAT:OPER?",
       "256"},
  };
  return cases;
}

class RegisterTest : public SessionTest, public testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterTest, LinesSetTheRegisters) {
  for (const std::string& line : GetParam().lines) run(line);
  EXPECT_EQ(run(GetParam().query), GetParam().answer + "\n");
}

INSTANTIATE_TEST_SUITE_P(Registers, RegisterTest, testing::ValuesIn(RegisterCases()));

// The board's outputs and clock lines, to show that a command changed none.
struct Outputs {
  std::array<int, 24> banks{};
  std::array<bool, 3> clocks{};
  bool operator==(const Outputs&) const = default;
};

class StatusTest : public SessionTest {
 protected:
  Outputs outputs() const {
    Outputs now;
    for (int bank = 0; bank < 24; ++bank) now.banks[bank] = board_.bankOutputs(bank);
    for (int line = 0; line < 3; ++line) now.clocks[line] = board_.clockLine(line);
    return now;
  }
  // Random levels on every bank and clock line.
  void randomLevels(std::mt19937& random) {
    std::string line;
    for (int bank = 0; bank < 24; ++bank) {
      // Few distinct bytes, so that banks share commands.
      const int data =
          std::array{0x00, 0xFF, 0x5A, static_cast<int>(random() & 0xFF)}[random() % 4];
      line += "BANK " + std::to_string(data) + ",(@" + std::to_string(bank) + ");";
    }
    for (int l = 0; l < 3; ++l)
      line += "CLOC " + std::to_string(random() & 1) + ",(@" + std::to_string(l) + ");";
    run(line);
    ASSERT_THAT(errors(), IsEmpty());
  }
};

// QUEStionable bit 10 follows the latest write of each bank, and its transitions reach the
// event register through the filters.
TEST_F(StatusTest, ReadBackFaultRaisesAndClearsQuestionableBit10) {
  run("STAT:QUES:ENAB 1024;STAT:QUES:NTR 1024;*SRE 8");
  faults_.mismatchReads(base_, 0x01, support::FaultyPorts::kForever);
  run("CHAN 0,(@13)");
  EXPECT_THAT(errors(), ElementsAre(StartsWith("-240")));
  EXPECT_EQ(run("STAT:QUES:COND?;*STB?;*ESR?"), "1024;88;144\n");
  EXPECT_EQ(run("STAT:QUES?;STAT:QUES?;*STB?"), "1024;0;16\n");
  // A later good write of another bank leaves bank 1's failure standing.
  faults_.heal();
  run("CHAN 0,(@0)");
  EXPECT_EQ(run("STAT:QUES:COND?;STAT:QUES?"), "1024;0\n");
  run("CHAN 0,(@13)");
  EXPECT_EQ(run("STAT:QUES:COND?;STAT:QUES?;STAT:QUES?"), "0;1024;0\n");
  // With the default filters a fall sets nothing.
  run("STAT:PRES");
  faults_.mismatchReads(base_, 0x01, support::FaultyPorts::kForever);
  run("CHAN 1,(@13)");
  EXPECT_EQ(run("STAT:QUES?"), "1024\n");
  faults_.heal();
  run("CHAN 1,(@13)");
  EXPECT_EQ(run("STAT:QUES:COND?;STAT:QUES?"), "0;0\n");
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
}

// An operator's click whose bank never reads back is seen at the connection's next command.
TEST_F(StatusTest, OperatorsFailedWriteIsSeenByEveryConnection) {
  faults_.mismatchReads(base_, 0x01, support::FaultyPorts::kForever);
  support::click(*window().ChannelImages[13]);
  ASSERT_EQ(app_.errorBoxes.size(), 1u);
  EXPECT_EQ(run("STAT:QUES:COND?;STAT:QUES?"), "1024;1024\n");
}

TEST_F(StatusTest, SelfTestPassesAndChangesNoOutput) {
  std::mt19937 random(19);
  randomLevels(random);
  const Outputs before = outputs();
  recorder_.clear();
  EXPECT_EQ(run("*TST?"), "0\n");
  EXPECT_THAT(banksWritten(), ElementsAreArray([] {
                std::vector<int> all;
                for (int b = 0; b < 24; ++b) all.push_back(b);
                return all;
              }()));
  EXPECT_THAT(clocksWritten(), IsEmpty());
  EXPECT_EQ(outputs(), before);
  EXPECT_THAT(errors(), IsEmpty());
  EXPECT_EQ(run("STAT:QUES:COND?"), "0\n");
  expectWindowFollowsBoard();
}

// A board whose read-back breaks from bank 5 on: *TST? answers 1, names bank 5, still tries
// every bank, and latches nothing that was not latched before.
TEST_F(StatusTest, SelfTestFailsOnABrokenReadBackAndChangesNoOutput) {
  std::mt19937 random(7);
  randomLevels(random);
  const Outputs before = outputs();
  run("*CLS");
  recorder_.clear();
  faults_.mismatchReads(base_, 0x01, support::FaultyPorts::kForever, /*skip=*/5);
  EXPECT_EQ(run("*TST?"), "1\n");
  const std::vector<std::string> queued = errors();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_THAT(queued[0], StartsWith("-330,\"Self-test failed;Bank 5 was not latched: port A read "
                                    "back"));
  EXPECT_THAT(banksWritten(), ElementsAre(0, 1, 2, 3, 4));
  int tried = 0;  // a bank write is its data byte on port A, then the read-back
  for (std::size_t i = 0; i + 1 < accesses().size(); ++i)
    if (accesses()[i].write && accesses()[i].port == base_ && !accesses()[i + 1].write &&
        accesses()[i + 1].port == base_)
      ++tried;
  EXPECT_EQ(tried, 24);
  EXPECT_EQ(outputs(), before);
  EXPECT_EQ(run("STAT:QUES:COND?;*ESR?"), "1024;8\n");
  expectWindowFollowsBoard();
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
  // Healed, the self-test passes and clears the condition.
  faults_.heal();
  EXPECT_EQ(run("*TST?;STAT:QUES:COND?"), "0;0\n");
  EXPECT_EQ(outputs(), before);
}

TEST_F(StatusTest, LearnStringOfTheIssuesExample) {
  // After the levels, every scan setting, as *RST leaves them here.
  const std::string scan =
      ";ROUT:SCAN (@);ROUT:CHAN:DEL 0.01,(@0:191);TRIG:SOUR IMM;TRIG:TIM 1;TRIG:COUN 1";
  run("CHAN 0,(@13)");
  EXPECT_EQ(run("*LRN?"), "BANK 255,(@0,2:23);BANK 223,(@1);CLOC 1,(@0:2)" + scan + "\n");
  run("*RST;CLOC 0,(@1);BANK 0,(@4:5,7)");
  EXPECT_EQ(run("*LRN?"),
            "BANK 255,(@0:3,6,8:23);BANK 0,(@4:5,7);CLOC 1,(@0,2);CLOC 0,(@1)" + scan + "\n");
}

// *LRN? after random levels, sent back after other random levels, restores the window and the
// board exactly; banks with the same byte share one command.
TEST_F(StatusTest, LearnStringRoundTrip) {
  std::mt19937 random(2026);
  for (int round = 0; round < 20; ++round) {
    randomLevels(random);
    const Outputs before = outputs();
    const std::string levels = run("BANK? (@0:23);CLOC? (@0:2)");
    std::string learnt = run("*LRN?");
    ASSERT_FALSE(learnt.empty());
    learnt.pop_back();
    std::set<int> bytes;
    for (int bank = 0; bank < 24; ++bank) bytes.insert(board_.bankOutputs(bank));
    std::size_t bankCommands = 0;
    for (std::size_t at = learnt.find("BANK "); at != std::string::npos;
         at = learnt.find("BANK ", at + 1))
      ++bankCommands;
    EXPECT_EQ(bankCommands, bytes.size()) << learnt;
    randomLevels(random);
    EXPECT_EQ(run(learnt), "") << learnt;
    EXPECT_THAT(errors(), IsEmpty()) << learnt;
    EXPECT_EQ(outputs(), before) << learnt;
    EXPECT_EQ(run("BANK? (@0:23);CLOC? (@0:2)"), levels) << learnt;
    expectWindowFollowsBoard();
  }
}

// After a failed start-up: QUEStionable bit 9 from the first command on, and *TST? fails with
// start-up's failure without touching a port.
class FailedStartupStatusTest : public unit::ConsoleTest {
 protected:
  FailedStartupStatusTest() { registry_ = board::MemoryRegistryStore(); }
};

TEST_F(FailedStartupStatusTest, SelfTestNamesStartupsFailureAndTouchesNoPort) {
  start();
  ASSERT_FALSE(window().started());
  recorder_.clear();
  remote::Session session(window(), "0");
  std::string answer;
  session.execute("STAT:QUES:COND?;STAT:QUES?;STAT:QUES?;*TST?;*ESR?", answer);
  EXPECT_EQ(answer, "512;512;0;1;136\n");
  EXPECT_EQ(session.errors().next(), "-330,\"Self-test failed;" + window().startupFailure() + "\"");
  EXPECT_EQ(session.errors().count(), 0u);
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(app_.errorBoxes.size(), 1u);
}

// Two connections on one instrument.
class LockTest : public unit::StartedConsoleTest {
 protected:
  static constexpr const char* kOwner = "127.0.0.1:45678";
  void SetUp() override {
    StartedConsoleTest::SetUp();
    instrument_.emplace(window(), "SIM");
    a_.emplace(*instrument_, kOwner);
    b_.emplace(*instrument_, "127.0.0.1:45679");
  }
  static std::string run(remote::Session& session, const std::string& line) {
    std::string answer;
    session.execute(line, answer);
    return answer;
  }
  std::vector<int> banksWritten() const { return BanksWritten(accesses(), base_); }

  std::optional<remote::Instrument> instrument_;
  std::optional<remote::Session> a_;
  std::optional<remote::Session> b_;
};

TEST_F(LockTest, OwnersSettingsGoThroughOthersAreRefused) {
  EXPECT_EQ(run(*b_, "SYST:LOCK:OWN?"), "NONE\n");
  EXPECT_EQ(run(*a_, "SYST:LOCK:REQ?;SYST:LOCK:REQ?;SYST:LOCK:OWN?"), "1;1;127.0.0.1:45678\n");
  EXPECT_EQ(run(*b_, "SYST:LOCK:REQ?;SYST:LOCK:OWN?"), "0;127.0.0.1:45678\n");
  recorder_.clear();
  const std::string refusal =
      "-203,\"Command protected;the instrument is locked by 127.0.0.1:45678\"";
  for (const char* line : {"CHAN 0,(@1)", "BANK 0,(@0)", "CLOC 0,(@0)", "*RST", "*TST?",
                           "CHAN 2,(@1)", "SYST:LOCK:REL"}) {
    EXPECT_EQ(run(*b_, line), "") << line;
    EXPECT_EQ(run(*b_, "SYST:ERR:ALL?"), refusal + "\n") << line;
  }
  EXPECT_THAT(accesses(), IsEmpty());
  // Queries and the connection's own registers still answer.
  EXPECT_EQ(run(*b_, "CHAN? (@1);*IDN?;*LRN?;*ESR?;*ESR?;STAT:OPER:COND?"),
            "1;KARVEN,PCI-DIO24D/H,SIM,1.1.0;BANK 255,(@0:23);CLOC 1,(@0:2);ROUT:SCAN "
            "(@);ROUT:CHAN:DEL 0.01,(@0:191);TRIG:SOUR IMM;TRIG:TIM 1;TRIG:COUN 1;144;0;256\n");
  EXPECT_EQ(run(*a_, "SYST:LOCK:OWN?"), "127.0.0.1:45678\n");
  // The owner writes; the operator is never locked out.
  EXPECT_EQ(run(*a_, "CHAN 0,(@1);CHAN? (@1);*TST?"), "0;0\n");
  EXPECT_EQ(board_.bankOutputs(0), 0xFD);
  support::click(*window().ChannelImages[13]);
  EXPECT_EQ(board_.bankOutputs(1), 0xDF);
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
  EXPECT_EQ(run(*a_, "SYST:ERR:COUN?"), "0\n");
  // Given back, the other connection may take it.
  EXPECT_EQ(run(*a_, "SYST:LOCK:REL;SYST:LOCK:OWN?"), "NONE\n");
  EXPECT_EQ(run(*b_, "SYST:LOCK:REL;SYST:LOCK:REQ?;CHAN 1,(@1);CHAN? (@1)"), "1;1\n");
  EXPECT_EQ(run(*b_, "SYST:ERR:COUN?"), "0\n");
}

// A lock ends with its connection; every other connection's registers see it come and go,
// even when it came and went between two of their commands.
TEST_F(LockTest, EndsWithItsConnectionAndOthersSeeTheTransitions) {
  run(*b_, "STAT:OPER:NTR 256;*CLS");
  run(*a_, "SYST:LOCK:REQ?;SYST:LOCK:REL");
  EXPECT_EQ(run(*b_, "STAT:OPER?;STAT:OPER:COND?"), "256;0\n");
  run(*a_, "SYST:LOCK:REQ?");
  EXPECT_EQ(run(*b_, "STAT:OPER?;STAT:OPER:COND?"), "256;256\n");
  a_.reset();
  EXPECT_EQ(run(*b_, "STAT:OPER?;STAT:OPER:COND?;SYST:LOCK:OWN?"), "256;0;NONE\n");
  EXPECT_EQ(run(*b_, "SYST:LOCK:REQ?;CHAN 0,(@5)"), "1\n");
  EXPECT_EQ(board_.bankOutputs(0), 0xDF);
  // A connection that arrives while the lock is held sees it at once.
  remote::Session late(*instrument_, "127.0.0.1:45680");
  EXPECT_EQ(run(late, "STAT:OPER?;SYST:LOCK:REQ?;SYST:LOCK:OWN?"), "256;0;127.0.0.1:45679\n");
}

// Through the server: the lock's owner is the peer's address, and its reset ends the lock.
class ServerLockTest : public unit::StartedConsoleTest {
 protected:
  void SetUp() override {
    StartedConsoleTest::SetUp();
    server_ = std::make_unique<remote::Server>(app_, window(), "SIM");
    server_->listen("127.0.0.1", 0);
  }
  std::string ask(ui::ConnectionId client, const std::string& line) {
    app_.listener->write(client, line + "\n");
    app_.runUntilIdle();
    return app_.listener->read(client);
  }
  std::unique_ptr<remote::Server> server_;
};

TEST_F(ServerLockTest, PeerResetEndsTheLock) {
  support::FakeListener& peers = *app_.listener;
  const ui::ConnectionId owner = peers.connect();
  const ui::ConnectionId other = peers.connect();
  EXPECT_EQ(ask(owner, "SYST:LOCK:REQ?"), "1\n");
  EXPECT_EQ(ask(other, "SYST:LOCK:OWN?;SYST:LOCK:REQ?"), peers.peer(owner) + ";0\n");
  EXPECT_EQ(ask(other, "CHAN 0,(@1);SYST:ERR?"),
            "-203,\"Command protected;the instrument is locked by " + peers.peer(owner) + "\"\n");
  // Lines that arrived before the reset still run as the owner's; then the lock ends.
  peers.write(owner, "CHAN 0,(@2)\n");
  peers.hangUp(owner);
  app_.runUntilIdle();
  EXPECT_EQ(board_.bankOutputs(0), 0xFB);
  EXPECT_EQ(ask(other, "SYST:LOCK:OWN?;SYST:LOCK:REQ?;CHAN 0,(@1);CHAN? (@1)"), "NONE;1;0\n");
}

}  // namespace
}  // namespace remote_test
