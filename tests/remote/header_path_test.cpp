// Compound lines: a header after ';' without a leading ':' starts at the current path, the
// previous command's header without its last node; a leading ':' starts at the root; common
// commands leave the path alone; a header not found at the path is looked up from the root.
// What each line answers, what it leaves in the registers and on the board, what it queues.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/remote/remote_fixture.h"

namespace remote_test {
namespace {

using testing::ElementsAreArray;
using testing::IsEmpty;

// The status masks after a line, as one answer: OPERation's ENAB, PTR, NTR, then QUEStionable's.
const std::string kMasks =
    ":STAT:OPER:ENAB?;:STAT:OPER:PTR?;:STAT:OPER:NTR?;"
    ":STAT:QUES:ENAB?;:STAT:QUES:PTR?;:STAT:QUES:NTR?";
const std::string kPreset = "0;32767;0;0;32767;0";

struct CompoundCase {
  std::vector<std::string> before;  // lines run first, each in its own right
  std::string line;
  std::string answer = {};               // without its LF; empty: none
  std::vector<std::string> errors = {};  // the queued entries, whole
  std::string check = kMasks;            // a line whose answer shows what the line did
  std::string checked = kPreset;
};

void PrintTo(const CompoundCase& c, std::ostream* out) {
  for (const std::string& line : c.before) *out << '"' << line << "\" ";
  *out << "then \"" << c.line << '"';
}

std::string Undefined(const std::string& detail) {
  return "-113,\"Undefined header;" + detail + "\"";
}

const std::vector<CompoundCase>& CompoundCases() {
  static const std::vector<CompoundCase> cases = {
      // The status system, as other instruments' scripts write it.
      {{}, "STAT:OPER:ENAB 1;PTR 0;NTR 256", "", {}, kMasks, "1;0;256;0;32767;0"},
      {{}, "STAT:QUES:ENAB 512;PTR 512;NTR 0", "", {}, kMasks, "0;32767;0;512;512;0"},
      {{}, "status:questionable:enable 4;ntransition 8", "", {}, kMasks, "0;32767;0;4;32767;8"},
      {{}, "STAT:OPER:ENAB 3;ENAB?;PTR?", "3;32767", {}, kMasks, "3;32767;0;0;32767;0"},
      // A leading ':' starts at the root, and the path goes on from there.
      {{}, "STAT:OPER:ENAB 1;:STAT:QUES:ENAB 2;PTR 3", "", {}, kMasks, "1;32767;0;2;3;0"},
      {{}, "SYST:LOCK:REQ?;REL;:SYST:LOCK:OWN?", "1;NONE"},
      // A header only found from the root: lines written before paths answer as they did.
      {{}, "STAT:OPER:ENAB 1;STAT:QUES:ENAB 2", "", {}, kMasks, "1;32767;0;2;32767;0"},
      {{"CHAN 1,(@1)"}, "CHAN 0,(@1);CHAN? (@1)", "0"},
      {{"CHAN 0,(@0)"}, "*RST;CHAN? (@0)", "1"},
      {{}, "CHAN 0,(@1);BANK? (@0)", "253"},
      {{}, "BANK 0,(@4:5,7);CLOC 0,(@1);CLOC? (@0:2);BANK? (@3:5)", "1,0,1;255,0,0"},
      // Optional nodes left out count as written: CHAN is CHAN:LEV, STAT:OPER? is
      // STAT:OPER:EVEN?, SYST:ERR? is SYST:ERR:NEXT?.
      {{}, "CHAN:LEV 0,(@1);LEV? (@1)", "0"},
      {{}, "CHAN 0,(@1);LEV? (@1);LEV 1,(@1);LEV? (@1)", "0;1"},
      {{}, "CHAN? (@2);LEV 0,(@2)", "1", {}, "CHAN? (@2)", "0"},
      {{}, "BANK 5,(@0);DATA? (@0)", "5"},
      {{}, "CLOC LOW,(@0);LEV? (@0:1)", "0,1"},
      {{"STAT:OPER:ENAB 5"}, "STAT:OPER?;ENAB?;COND?", "0;5;0", {}, kMasks, "5;32767;0;0;32767;0"},
      {{"FOO"}, "SYST:ERR:COUN?;NEXT?;COUN?", "1;" + Undefined("'FOO'") + ";0"},
      {{"FOO", "BAR"}, "SYST:ERR?;COUN?;ALL?", Undefined("'FOO'") + ";1;" + Undefined("'BAR'")},
      // Common commands neither use nor change the path.
      {{}, "STAT:OPER:ENAB 3;*CLS;PTR 4;*ESE 1;*ESE?;NTR 5", "1", {}, kMasks, "3;4;5;0;32767;0"},
      {{"STAT:OPER:ENAB 5"}, "*CLS;STAT:PRES;*OPC?", "1"},
      {{}, "*CLS;ENAB 1", "", {Undefined("'ENAB'")}},
      {{},
       "STAT:OPER:ENAB 1;*CLS;QUES:ENAB 2",
       "",
       {Undefined("'QUES:ENAB' after 'STAT:OPER:ENAB'")},
       kMasks,
       "1;32767;0;0;32767;0"},
      // A header found neither way: its error names what was tried, and ends the line.
      {{},
       "STAT:OPER:ENAB 1;QUES:ENAB 2;PTR 0",
       "",
       {Undefined("'QUES:ENAB' after 'STAT:OPER:ENAB'")},
       kMasks,
       "1;32767;0;0;32767;0"},
      {{}, "SYST:ERR?;FOO?;*OPC?", "0,\"No error\"", {Undefined("'FOO?' after 'SYST:ERR?'")}},
      {{},
       "STAT:OPER:ENAB 1;OPER:ENAB 2",
       "",
       {Undefined("'OPER:ENAB' after 'STAT:OPER:ENAB'")},
       kMasks,
       "1;32767;0;0;32767;0"},
      {{},
       "STAT:OPER:ENAB 1;:QUES:ENAB 2",
       "",
       {Undefined("'QUES:ENAB'")},
       kMasks,
       "1;32767;0;0;32767;0"},
      {{}, "CHAN 0,(@1);RST", "", {Undefined("'RST' after 'CHAN'")}, "CHAN? (@1)", "0"},
      // The header that failed is cut as every excerpt is; the one before it matched the table,
      // so it is short.
      {{},
       "STAT:OPER:ENAB 1;" + std::string(300, 'X'),
       "",
       {Undefined("'" + std::string(100, 'X') + "...' after 'STAT:OPER:ENAB'")},
       kMasks,
       "1;32767;0;0;32767;0"},
      // An execution error leaves the path where its header put it.
      {{},
       "STAT:OPER:ENAB 99999;PTR 7",
       "",
       {"-222,\"Data out of range;mask 99999 is outside 0 to 32767\""},
       kMasks,
       "0;7;0;0;32767;0"},
      // Parameter errors name the header as sent.
      {{},
       "STAT:QUES:ENAB 1;PTR",
       "",
       {"-109,\"Missing parameter;'PTR' takes 1 parameter, not 0\""},
       kMasks,
       "0;32767;0;1;32767;0"},
      // Each line starts at the root.
      {{"STAT:OPER:ENAB 1"}, "PTR 0", "", {Undefined("'PTR'")}, kMasks, "1;32767;0;0;32767;0"},
  };
  return cases;
}

class CompoundTest : public SessionTest, public testing::WithParamInterface<CompoundCase> {};

TEST_P(CompoundTest, LinesFollowTheHeaderPath) {
  const CompoundCase& c = GetParam();
  for (const std::string& line : c.before) run(line);
  EXPECT_EQ(run(c.line), c.answer.empty() ? "" : c.answer + "\n");
  EXPECT_THAT(errors(), ElementsAreArray(c.errors));
  EXPECT_EQ(run(c.check), c.checked + "\n");
  EXPECT_THAT(errors(), IsEmpty());
  expectWindowFollowsBoard();
}

INSTANTIATE_TEST_SUITE_P(Compound, CompoundTest, testing::ValuesIn(CompoundCases()));

// A line carried out a command at a time keeps its path from one step to the next, and the
// next line starts at the root again.
class HeaderPathTest : public SessionTest {};

TEST_F(HeaderPathTest, PathLastsWhileALineIsCarriedOutInSteps) {
  session_->feed("STAT:OPER:ENAB 1;*CLS;PTR 0;NTR 256;ENAB?\nNTR?\n");
  std::string answer;
  std::size_t done = 0;
  int steps = 0;
  while (session_->step(answer, 1, done) == remote::Session::Progress::Underway) ++steps;
  EXPECT_EQ(steps, 4);
  EXPECT_EQ(answer, "1\n");
  EXPECT_EQ(session_->step(answer, 1, done), remote::Session::Progress::Done);
  EXPECT_EQ(answer, "1\n");
  EXPECT_THAT(errors(), ElementsAreArray({Undefined("'NTR?'")}));
  EXPECT_EQ(run(kMasks), "1;0;256;0;32767;0\n");
}

}  // namespace
}  // namespace remote_test
