// The pieces of the language on their own: line framing, numbers, channel lists, headers and
// parameters, the error queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/channel_list.h"
#include "instrument/error_queue.h"
#include "instrument/framing.h"
#include "instrument/numbers.h"
#include "instrument/parser.h"

namespace remote_test {
namespace {

using remote::CommandError;
using remote::Line;
using remote::LineFramer;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Drains the framer, since take returns false once no finished line is left. An overrun line shows
// as the marker "<overrun>", so tests can compare plain strings; no input here contains that text
// itself.
std::vector<std::string> TakeAll(LineFramer& framer) {
  std::vector<std::string> lines;
  Line line;
  while (framer.take(line)) lines.push_back(line.overrun ? "<overrun>" : line.text);
  return lines;
}

TEST(LineFramer, LfAndCrLfEndLinesAcrossAnySplit) {
  // Four LFs make four lines. The CR before an LF is dropped, the CR inside "A\rB" is text, and
  // the empty line is still a line. Split 18 is the delicate one: the CR ends the first feed and
  // its LF opens the second, so the framer has to remember the CR between feeds.
  const std::string stream = "*IDN?\nCHAN 0,(@1)\r\n\nA\rB\n";
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    LineFramer framer;
    framer.feed(stream.substr(0, split));
    framer.feed(stream.substr(split));
    EXPECT_THAT(TakeAll(framer), ElementsAre("*IDN?", "CHAN 0,(@1)", "", "A\rB")) << split;
    EXPECT_EQ(framer.waiting(), 0u);
  }
}

// Every byte received counts, line ends too.
TEST(LineFramer, CountsWaitingBytesAndKeepsTheLineStillComing) {
  LineFramer framer;
  EXPECT_EQ(framer.feed("ab\ncd\nef"), 2u);
  EXPECT_EQ(framer.lines(), 2u);
  // "ab\ncd\nef" is 3 + 3 + 2 bytes; taking the two finished lines leaves the 2 bytes of "ef".
  EXPECT_EQ(framer.waiting(), 8u);
  EXPECT_THAT(TakeAll(framer), ElementsAre("ab", "cd"));
  EXPECT_EQ(framer.waiting(), 2u);
  framer.feed("\n");
  EXPECT_THAT(TakeAll(framer), ElementsAre("ef"));
}

// The longest line passes, with LF or CR LF; one byte more is an overrun, reported once, and
// everything up to its LF is dropped, however the bytes arrive; the next line is taken.
TEST(LineFramer, LineLimit) {
  const std::size_t max = remote::kMaxLineLength;
  struct Case {
    std::string line;
    bool overrun;
  };
  // The CR of a CR LF does not count towards the limit, but a CR followed by anything else does:
  // max bytes and then "\rx" make a line of max + 2. The framer can tell only when the byte after
  // the CR arrives.
  const Case cases[] = {
      {std::string(max, 'x') + "\n", false},    {std::string(max, 'x') + "\r\n", false},
      {std::string(max + 1, 'x') + "\n", true}, {std::string(max, 'x') + "\rx\n", true},
      {std::string(3 * max, 'x') + "\n", true},
  };
  for (const Case& c : cases) {
    // Chunks of max put the limit exactly on the edge of a feed, so the line end of the longest
    // line arrives in a feed of its own.
    for (std::size_t chunk : {std::size_t{1000}, std::size_t{max}, c.line.size()}) {
      LineFramer framer;
      for (std::size_t at = 0; at < c.line.size(); at += chunk)
        framer.feed(c.line.substr(at, chunk));
      // Shows that dropping stops at the LF: an overrun that swallowed too much would lose this
      // line, and one reported twice would give three lines.
      framer.feed("*OPC?\n");
      const std::vector<std::string> lines = TakeAll(framer);
      ASSERT_EQ(lines.size(), 2u) << c.line.size() << " in chunks of " << chunk;
      EXPECT_EQ(lines[0] == "<overrun>", c.overrun) << c.line.size() << " in chunks of " << chunk;
      EXPECT_EQ(lines[1], "*OPC?");
      EXPECT_EQ(framer.waiting(), 0u);
    }
  }
}

// An endless line holds no more than the limit.
TEST(LineFramer, EndlessLineIsNotKept) {
  LineFramer framer;
  for (int i = 0; i < 200; ++i) framer.feed(std::string(4096, 'x'));
  // 819200 bytes went in, so here the dropped bytes no longer count as waiting. The one byte over
  // the limit leaves room for a full line whose CR has come but whose LF has not.
  EXPECT_LE(framer.waiting(), remote::kMaxLineLength + 1);
  // The overrun can be taken although no LF has arrived.
  EXPECT_THAT(TakeAll(framer), ElementsAre("<overrun>"));
}

TEST(Numbers, Table) {
  using Kind = remote::Number::Kind;
  struct Case {
    const char* text;
    Kind kind;
    long long value;
  };
  // The value decides the kind, not the spelling: "130E-1" is whole, and a zero mantissa stays 0
  // whatever its exponent. "1E-99999" is a fraction, not rounded to 0. A leading zero does not
  // mean octal, so "013" is 13. #HDF, #B11011111 and #Q337 are all 223, as 3*64 + 3*8 + 7.
  const Case cases[] = {
      {"0", Kind::Whole, 0},
      {"13", Kind::Whole, 13},
      {"+13", Kind::Whole, 13},
      {"-13", Kind::Whole, -13},
      {"013", Kind::Whole, 13},
      {"13.0", Kind::Whole, 13},
      {"1.3E1", Kind::Whole, 13},
      {"1.3e+1", Kind::Whole, 13},
      {"130E-1", Kind::Whole, 13},
      {".5E1", Kind::Whole, 5},
      {"13.", Kind::Whole, 13},
      {"0E99999", Kind::Whole, 0},
      {"#HDF", Kind::Whole, 223},
      {"#hdf", Kind::Whole, 223},
      {"#B11011111", Kind::Whole, 223},
      {"#Q337", Kind::Whole, 223},
      {"#q0", Kind::Whole, 0},
      {"0.5", Kind::Fraction, 0},
      {"1.3", Kind::Fraction, 0},
      {"1E-99999", Kind::Fraction, 0},
      {"1E99", Kind::TooLarge, 0},
      {"99999999999999999999", Kind::TooLarge, 0},
      {"#HFFFFFFFFFFFFFFFFFF", Kind::TooLarge, 0},
      {"", Kind::NotNumber, 0},
      {"+", Kind::NotNumber, 0},
      {".", Kind::NotNumber, 0},
      {"1E", Kind::NotNumber, 0},
      {"1x", Kind::NotNumber, 0},
      {"0x13", Kind::NotNumber, 0},
      {"#H", Kind::NotNumber, 0},
      {"#B102", Kind::NotNumber, 0},
      {"#Q8", Kind::NotNumber, 0},
      {"#X1", Kind::NotNumber, 0},
      {"1 3", Kind::NotNumber, 0},
      {"--1", Kind::NotNumber, 0},
  };
  for (const Case& c : cases) {
    const remote::Number number = remote::ParseNumber(c.text);
    EXPECT_EQ(number.kind, c.kind) << c.text;
    // The value is compared for whole numbers only; the 0 in the other rows is filler.
    if (c.kind == Kind::Whole) {
      EXPECT_EQ(number.value, c.value) << c.text;
    }
  }
}

TEST(ChannelList, GoodLists) {
  const remote::ListItems channels{"channel", 191};
  struct Case {
    const char* text;
    std::vector<int> entries;
  };
  // Entries come out in the order sent: a falling range counts down and duplicates stay. #HBF is
  // 191, the highest channel allowed.
  const Case cases[] = {
      {"(@13)", {13}},
      {"(@13,15,20:23)", {13, 15, 20, 21, 22, 23}},
      {"(@23:20)", {23, 22, 21, 20}},
      {" ( @ 13 , 15 : 16 ) ", {13, 15, 16}},
      {"(@\t0:0)", {0}},
      {"(@#HBF,#B1)", {191, 1}},
      {"(@13,13)", {13, 13}},
  };
  for (const Case& c : cases)
    EXPECT_THAT(remote::ParseChannelList(c.text, channels), ElementsAreArray(c.entries)) << c.text;
}

TEST(ChannelList, BadLists) {
  // The noun and the highest number both end up in the error messages below.
  const remote::ListItems banks{"bank", 23};
  struct Case {
    const char* text;
    int code;
    const char* detail;
  };
  // An empty detail means that only the code is checked. An integer beyond the range is -222 even
  // when it is as large as 1E20, and the message quotes it as sent; a fraction is -224.
  const Case cases[] = {
      {"13", -104, "a bank list such as (@0:3) was expected"},
      {"(13)", -104, ""},
      {"(@13", -102, "the bank list has no ')'"},
      {"(@)", -109, "the bank list is empty"},
      {"(@ )", -109, ""},
      {"(@1,)", -102, "an entry of the bank list is empty"},
      {"(@1:)", -102, ""},
      {"(@1:2:3)", -102, ""},
      {"(@x)", -102, "'x' in the bank list is not a number"},
      {"(@24)", -222, "bank 24 is outside 0 to 23"},
      {"(@0:24)", -222, "bank 24 is outside 0 to 23"},
      {"(@-1)", -222, "bank -1 is outside 0 to 23"},
      {"(@1E20)", -222, "bank 1E20 is outside 0 to 23"},
      {"(@1.5)", -224, "bank 1.5 is not a whole number"},
  };
  for (const Case& c : cases) {
    try {
      remote::ParseChannelList(c.text, banks);
      ADD_FAILURE() << c.text << " was taken";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), c.code) << c.text;
      if (*c.detail) {
        EXPECT_STREQ(e.what(), c.detail) << c.text;
      }
    }
  }
}

// A list cannot grow without bound: a line of ranges would otherwise expand to millions.
TEST(ChannelList, EntriesAreBounded) {
  const remote::ListItems channels{"channel", 191};
  std::string text = "(@0:191";
  // Fills the list to exactly the bound: whole ranges of 192 entries, then a tail for the
  // remainder. With a bound of 1000 that would be 5 ranges, 960 entries, and the tail 0:39 for the
  // other 40. The bound must not be a multiple of 192, or the tail would have no valid end.
  for (std::size_t n = 1; n < remote::kMaxListEntries / 192; ++n) text += ",0:191";
  text += ",0:" + std::to_string(remote::kMaxListEntries % 192 - 1) + ")";
  EXPECT_EQ(remote::ParseChannelList(text, channels).size(), remote::kMaxListEntries);
  // One more entry, put in before the closing parenthesis, takes the list just past the bound.
  text.insert(text.size() - 1, ",0");
  try {
    remote::ParseChannelList(text, channels);
    ADD_FAILURE() << "a list longer than the bound was taken";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), -224);
  }
}

TEST(Parser, SplitsCommandsAndParameters) {
  // Empty commands between semicolons vanish without an error, and the leading colon is left for
  // ParseCommand to remove.
  EXPECT_THAT(remote::SplitCommands(" *IDN? ;; :CHAN 0,(@1) ;"),
              ElementsAre("*IDN?", ":CHAN 0,(@1)"));
  EXPECT_THAT(remote::SplitCommands(""), ElementsAre());

  // A comma inside parentheses does not end a parameter, so the channel list stays whole with its
  // inner spaces. Mnemonics keep the case they were sent in; MatchesMnemonic ignores it later.
  const remote::Command chan = remote::ParseCommand(":chan:lev  0 , ( @ 1, 2:3 ) ");
  EXPECT_FALSE(chan.query);
  EXPECT_FALSE(chan.common);
  EXPECT_THAT(chan.mnemonics, ElementsAre("chan", "lev"));
  EXPECT_THAT(chan.parameters, ElementsAre("0", "( @ 1, 2:3 )"));

  const remote::Command idn = remote::ParseCommand("*idn?");
  EXPECT_TRUE(idn.query);
  EXPECT_TRUE(idn.common);
  // The asterisk stays in the mnemonic, while the question mark becomes the query flag.
  EXPECT_THAT(idn.mnemonics, ElementsAre("*idn"));
  EXPECT_TRUE(idn.parameters.empty());
}

TEST(Parser, MalformedCommands) {
  struct Case {
    const char* text;
    int code;
  };
  // Broken structure is -102, such as an empty mnemonic or parameter, unbalanced parentheses or no
  // space before the parameters. A digit in a common command, a leading digit or an asterisk after
  // a colon gives -113 instead.
  const Case cases[] = {
      {"CHAN?(@1)", -102}, {"SYST::ERR?", -102},   {"SYST:", -102},        {":", -102},
      {"*", -102},         {"CHAN 0,,(@1)", -102}, {"CHAN 0,(@1))", -102}, {"CHAN 0,((@1)", -102},
      {"CHAN 0,", -102},   {"CH?N 0", -102},       {"*ID1?", -113},        {"1CHAN 0", -113},
      {"CHAN:*RST", -113},
  };
  for (const Case& c : cases) {
    try {
      remote::ParseCommand(c.text);
      ADD_FAILURE() << c.text << " was read";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), c.code) << c.text << ": " << e.what();
    }
  }
}

TEST(Parser, MnemonicForms) {
  struct Case {
    const char* sent;
    const char* node;
    bool matches;
  };
  // The capitals of the node are its short form. Only that or the full word matches, so "CHANN"
  // fails, and "NEXT", all capitals, has a single form.
  const Case cases[] = {
      {"CHAN", "CHANnel", true},      {"chan", "CHANnel", true},   {"CHANNEL", "CHANnel", true},
      {"ChAnNeL", "CHANnel", true},   {"CHANN", "CHANnel", false}, {"CHA", "CHANnel", false},
      {"CHANNELS", "CHANnel", false}, {"NEXT", "NEXT", true},      {"NEX", "NEXT", false},
      {"*idn", "*IDN", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(remote::MatchesMnemonic(c.sent, c.node), c.matches) << c.sent << " " << c.node;
}

TEST(ErrorQueue, OldestFirstAndOverflowReplacesTheNewest) {
  remote::ErrorQueue queue;
  EXPECT_EQ(queue.next(), "0,\"No error\"");
  // Entries 0 to 31 fill the queue. Entry 32 finds it full and turns the newest, entry 31, into
  // -350; entries 33 to 39 leave no trace. Entries 0 to 30 are therefore read back first.
  for (int i = 0; i < 40; ++i) queue.push(-222, "entry " + std::to_string(i));
  ASSERT_EQ(queue.count(), 32u);
  for (int i = 0; i < 31; ++i)
    EXPECT_EQ(queue.next(), "-222,\"Data out of range;entry " + std::to_string(i) + "\"");
  EXPECT_EQ(queue.next(), "-350,\"Queue overflow\"");
  EXPECT_EQ(queue.next(), "0,\"No error\"");
}

TEST(ErrorQueue, RoomAfterOverflowTakesNewEntries) {
  remote::ErrorQueue queue;
  // The 33rd push leaves 31 syntax errors and the overflow mark. Reading one makes 30, so the mark
  // sits at index 30 and the new entry follows it at 31.
  for (int i = 0; i < 33; ++i) queue.push(-102);
  queue.next();
  queue.push(-113);  // fills the room that reading made
  // The loop asks for the count because next on an empty queue still answers, with "No error".
  std::vector<std::string> entries;
  while (queue.count() > 0) entries.push_back(queue.next());
  ASSERT_EQ(entries.size(), 32u);
  EXPECT_EQ(entries[29], "-102,\"Syntax error\"");
  EXPECT_EQ(entries[30], "-350,\"Queue overflow\"");
  EXPECT_EQ(entries[31], "-113,\"Undefined header\"");
}

// The message is itself a quoted string, so a single quote mark in the detail would end it early
// for whoever reads the answer.
TEST(ErrorQueue, QuotesInTheDetailAreDoubled) {
  EXPECT_EQ(remote::FormatError(-240, "port \"A\" failed"),
            "-240,\"Hardware error;port \"\"A\"\" failed\"");
}

}  // namespace
}  // namespace remote_test
