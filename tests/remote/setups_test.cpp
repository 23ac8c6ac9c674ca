// Saved setups and channel labels: the file's text both ways and what does not read, the
// store's turns with another writer and its failures, and the commands on the in-memory
// window layer and the simulated board.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/setups_start.h"
#include "instrument/commands.h"
#include "instrument/session.h"
#include "instrument/setup_file.h"
#include "instrument/setup_store.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/memory_folder.h"

namespace remote_test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

using support::MemoryFolder;

// Both ends are included, so Range(0, 23) gives the 24 bank numbers in rising order; a first above
// last gives an empty vector.
std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int n = first; n <= last; ++n) out.push_back(n);
  return out;
}

remote::Levels SomeLevels() {
  remote::Levels levels;
  for (int b = 0; b < 24; ++b) levels.banks[b] = static_cast<std::uint8_t>(b * 37);
  levels.clocksHigh = 0x05;
  return levels;
}

// The text is checked piece by piece and then read back and compared as a whole, so a field the
// writer drops or the reader misplaces fails here. The hand-written text at the end also shows
// that a setup holding only BANK and CLOC commands reads, and that a channel range may run
// downwards, as in (@23:0).
TEST(SetupFile, WritesWhatItReads) {
  remote::SetupData data;
  // The name holds the characters that could end a name or a command too early. Only the double
  // quote needs care: the writer doubles it, while single quotes, semicolons, commas and brackets
  // stand as they are.
  data.setups[0] = remote::SavedSetup{SomeLevels(), "Bench \"A\"; 'x', (y)"};
  // A default setup with an empty name must still count as saved. Its text shows the defaults:
  // every bank 0 and the three clock lines high.
  data.setups[9] = remote::SavedSetup{remote::Levels{}, ""};
  data.labels[0] = "DUT power";
  data.labels[191] = "\"\"";
  const std::string text = remote::SetupFileText(data);
  EXPECT_THAT(text, StartsWith("KARVEN setups 1\nsetup 0 \"Bench \"\"A\"\"; 'x', (y)\" BANK 0,"));
  EXPECT_THAT(text,
              HasSubstr("\nsetup 9 \"\" BANK 0,(@0:23);CLOC 1,(@0:2);ROUT:SCAN (@);ROUT:CHAN:DEL "
                        "0.01,(@0:191);TRIG:SOUR IMM;TRIG:TIM 1;TRIG:COUN 1\n"));
  // The label is two double quotes. Each is doubled, which makes four, and the enclosing pair
  // makes the six seen here.
  EXPECT_THAT(text, HasSubstr("\nlabel 191 \"\"\"\"\"\"\n"));
  EXPECT_EQ(remote::ReadSetupFile(text), data);
  // By hand: CR LF, blank lines, any order.
  EXPECT_EQ(remote::ReadSetupFile("KARVEN setups 1\r\n\r\nlabel 5 \"x\"\r\n"
                                  "setup 2 \"\" CLOC 1,(@0:2);BANK 255,(@23:0)\n")
                .labels[5],
            "x");
}

// The board's LAN settings: version 2 only when there are any, so that a file without them is
// still read by an older KARVEN; a version 1 file reads with the defaults.
TEST(SetupFile, LanSettingsRoundTrip) {
  // The text holds the version line, which is 16 characters with its line end, and after it the
  // lines the LAN settings must add. The name taken has a default so that cases without one can
  // leave it out.
  struct Case {
    std::string description;
    bool announce;
    std::string text;
    std::string taken = {};
  } cases[] = {
      {"", true, "KARVEN setups 1\n"},
      {"Relay rack \"3\"", true, "KARVEN setups 2\ndescription \"Relay rack \"\"3\"\"\"\n"},
      {"", false, "KARVEN setups 2\nannounce off\n"},
      {std::string(63, 'd'), false,
       "KARVEN setups 2\ndescription \"" + std::string(63, 'd') + "\"\nannounce off\n"},
      {"Rack", true, "KARVEN setups 2\ndescription \"Rack\"\ntaken \"Rack #2\"\n", "Rack #2"},
      {"", true, "KARVEN setups 2\ntaken \"KARVEN on b #3\"\n", "KARVEN on b #3"},
  };
  for (const Case& c : cases) {
    remote::SetupData data;
    // An ordinary label goes into every case, so the first one shows that a label alone does not
    // raise the version to 2.
    data.labels[3] = "three";
    data.description = c.description;
    data.announce = c.announce;
    data.taken = c.taken;
    const std::string text = remote::SetupFileText(data);
    // The two parts are looked for separately because the label's line is in the file as well and
    // need not come after the LAN lines. In the first case nothing is left after 16 characters,
    // and the empty rest matches any text; there the version line and the reading back do the
    // checking.
    EXPECT_THAT(text, StartsWith(c.text.substr(0, 16))) << c.text;
    EXPECT_THAT(text, HasSubstr(c.text.substr(16))) << c.text;
    EXPECT_EQ(remote::ReadSetupFile(text), data) << c.text;
  }
  // Settings a version 1 file cannot hold must come back as their defaults: no description, and
  // announcing on.
  const remote::SetupData old = remote::ReadSetupFile("KARVEN setups 1\nlabel 3 \"three\"\n");
  EXPECT_EQ(old.description, "");
  EXPECT_TRUE(old.announce);
}

// No setups, labels or LAN settings means no lines for them, and the version stays 1. The line
// alone is a whole file and reads back as default data, unlike a file of no bytes, which is
// refused.
TEST(SetupFile, EmptyDataIsTheVersionLineAlone) {
  EXPECT_EQ(remote::SetupFileText({}), "KARVEN setups 1\n");
  EXPECT_EQ(remote::ReadSetupFile("KARVEN setups 1\n"), remote::SetupData{});
}

// Everything that is not what the writer writes is refused with its line and the reason.
TEST(SetupFile, WhatDoesNotRead) {
  // A setup line that reads, with all 24 banks and 3 clock lines set. Its first 30 characters end
  // just after CLOC, which gives a file cut short in mid-line; the whole line used twice gives the
  // duplicate.
  const std::string setup = "setup 1 \"\" BANK 0,(@0:23);CLOC 1,(@0:2)\n";
  // The error is a part of the message, so some cases leave out the line number. Characters count
  // from 1: in the label line with the accented letter, twelve characters come before the byte
  // 0xC3, hence character 13 and byte 195. The setup cases show that every bank and clock line
  // must be set exactly once: (@0:22) leaves out bank 23, and (@0:23,5) sets bank 5 twice.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "line 1: the file is empty"},
      {"KARVEN setups 1", "line 1: the line does not end: the file is cut short"},
      {"KARVEN setups 1\n" + setup.substr(0, 30), "line 2: the line does not end"},
      {"KARVEN setups 3\n", "line 1: version '3' is not one this KARVEN reads (1 to 2)"},
      // The LAN settings come with version 2 only, each once.
      {"KARVEN setups 1\ndescription \"x\"\n",
       "'description' is neither 'setup', 'label' nor 'exclusion'"},
      {"KARVEN setups 2\ndescription \"a\"\ndescription \"b\"\n",
       "line 3: the description is there twice"},
      {"KARVEN setups 2\ndescription \"\"\n", "line 2: the description is empty"},
      {"KARVEN setups 2\ndescription \"" + std::string(64, 'x') + "\"\n",
       "line 2: the description is longer than 63 characters"},
      {"KARVEN setups 2\ndescription \"a\" b\n", "text follows the description's closing quote"},
      {"KARVEN setups 2\ntaken \"a\"\ntaken \"b\"\n", "line 3: the name taken is there twice"},
      {"KARVEN setups 2\ntaken \"\"\n", "line 2: the name taken is empty"},
      {"KARVEN setups 2\ntaken \"" + std::string(64, 'x') + "\"\n",
       "line 2: the name taken is longer than 63 characters"},
      {"KARVEN setups 1\ntaken \"x\"\n", "'taken' is neither 'setup', 'label' nor 'exclusion'"},
      {"KARVEN setups 2\nannounce on\n", "'announce' is followed by other than 'off'"},
      {"KARVEN setups 2\nannounce off\nannounce off\n", "line 3: 'announce' is there twice"},
      {"karven setups 1\n", "line 1: the file does not start with 'KARVEN setups <version>'"},
      {"KARVEN setups 1\nlabel 1 \"caf\xC3\xA9\"\n", "line 2: character 13 is not text (byte 195)"},
      {"KARVEN setups 1\n" + setup + setup, "line 3: setup 1 is there twice"},
      {"KARVEN setups 1\nsetup 10 \"\" CLOC 1,(@0:2)\n", "line 2: setup '10' is outside 0 to 9"},
      {"KARVEN setups 1\nsetup 1 \"\" BANK 0,(@0:22);CLOC 1,(@0:2)\n", "bank 23 is not set"},
      {"KARVEN setups 1\nsetup 1 \"\" BANK 0,(@0:23)\n", "clock line 0 is not set"},
      {"KARVEN setups 1\nsetup 1 \"\" BANK 0,(@0:23,5);CLOC 1,(@0:2)\n", "bank 5 is set twice"},
      {"KARVEN setups 1\nsetup 1 \"\" BANK 256,(@0:23);CLOC 1,(@0:2)\n", "outside 0 to 255"},
      {"KARVEN setups 1\nsetup 1 \"\" BANK 0,(@0:24);CLOC 1,(@0:2)\n", "bank 24"},
      {"KARVEN setups 1\nsetup 1 \"\" CHAN 0,(@0:191)\n", "'CHAN' is neither BANK nor CLOC"},
      {"KARVEN setups 1\nsetup 1 \"x BANK 0,(@0:23)\n", "the name has no closing quote"},
      {"KARVEN setups 1\nlabel 192 \"x\"\n", "line 2: channel '192' is outside 0 to 191"},
      {"KARVEN setups 1\nlabel 01 \"x\"\n", "channel '01' is outside"},
      {"KARVEN setups 1\nlabel 1 \"x\"\nlabel 1 \"y\"\n", "line 3: channel 1 is labelled twice"},
      {"KARVEN setups 1\nlabel 1 \"" + std::string(33, 'x') + "\"\n", "longer than 32"},
      {"KARVEN setups 1\nlabel 1 \"\"\n", "the label is empty"},
      {"KARVEN setups 1\nlabel 1 \"x\" y\n", "text follows the label's closing quote"},
      {"KARVEN setups 1\nlabel 1 x\n", "the label is not in double quotes"},
      {"KARVEN setups 1\nchannel 1 \"x\"\n",
       "'channel' is neither 'setup', 'label' nor 'exclusion'"},
  };
  for (const Case& c : cases) {
    // Reaching the line after the call means the text was read, which is the failure. Only
    // SetupFileError is caught, so an exception of another type also fails the test instead of
    // passing as a refusal.
    try {
      remote::ReadSetupFile(c.text);
      ADD_FAILURE() << "read: " << c.text;
    } catch (const remote::SetupFileError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.error)) << c.text;
    }
  }
}

// The time is given in seconds since 1970: 1797502500 is 20804 days and 36900 seconds, which is 17
// December 2026 at 10:15:00 UTC. The name has no colons and does not depend on the local time
// zone.
TEST(SetupFile, AsideNameSaysWhenInUtc) {
  EXPECT_EQ(remote::AsideName("SIM.setups", 1797502500), "SIM.setups.bad-20261217T101500Z");
}

class StoreTest : public testing::Test {
 protected:
  // The folder and the notices stand before the store because the store is built on the folder and
  // its callback adds to the notices. Members go in reverse order, so both outlast the store.
  MemoryFolder folder_;
  std::vector<std::string> notices_;
  remote::SetupStore store_{folder_, "SIM",
                            [this](const std::string& text) { notices_.push_back(text); }};
};

// Building the store must not touch the folder. The first data() looks for the file, and finding
// none counts as the one read; the second call answers from memory.
TEST_F(StoreTest, ReadsNothingUntilUsedAndTheFileOnce) {
  EXPECT_EQ(folder_.reads, 0);
  EXPECT_EQ(store_.data(), remote::SetupData{});
  store_.data();
  EXPECT_EQ(folder_.reads, 1);
  EXPECT_EQ(folder_.locks, 0);  // reading takes no lock, and no file is made
  EXPECT_THAT(folder_.files, IsEmpty());
}

// Another program's write between this one's reading and its change is kept.
TEST_F(StoreTest, ChangesOnlyWhatItsChangeChanges) {
  store_.change([](remote::SetupData& d) { d.labels[6] = "six"; });
  // Plays the other writer, getting in while the store is taking its lock for the second change.
  // By then the store already holds label 6 in memory, so it must read the file again under the
  // lock; writing out its memory plus label 7 would lose label 5 and setup 2.
  folder_.whileLocking = [this] {
    remote::SetupData other = remote::ReadSetupFile(folder_.files["SIM.setups"]);
    other.labels[5] = "five";
    other.setups[2] = remote::SavedSetup{SomeLevels(), "theirs"};
    folder_.files["SIM.setups"] = remote::SetupFileText(other);
  };
  store_.change([](remote::SetupData& d) { d.labels[7] = "seven"; });
  const remote::SetupData onDisk = remote::ReadSetupFile(folder_.files["SIM.setups"]);
  EXPECT_EQ(onDisk.labels[5], "five");
  EXPECT_EQ(onDisk.labels[6], "six");
  EXPECT_EQ(onDisk.labels[7], "seven");
  EXPECT_EQ(onDisk.setups[2]->name, "theirs");
  // After a change the store's memory holds the other writer's entries too, not just its own.
  EXPECT_EQ(store_.data(), onDisk);
}

TEST_F(StoreTest, AFailedWriteChangesNeitherFileNorMemory) {
  store_.change([](remote::SetupData& d) { d.labels[1] = "one"; });
  const std::string before = folder_.files["SIM.setups"];
  // The text set here becomes the reason at the end of the error, after the file's full path.
  folder_.failWrites = "No space left on device";
  try {
    store_.change([](remote::SetupData& d) { d.labels[1] = "uno"; });
    ADD_FAILURE() << "the write went through";
  } catch (const ui::FileError& error) {
    EXPECT_STREQ(error.what(), "cannot write /config/karven/SIM.setups: No space left on device");
  }
  EXPECT_EQ(folder_.files["SIM.setups"], before);
  // The change function has already been given data to alter when the write fails, so its "uno"
  // must not remain in what data() returns. Otherwise memory and file would disagree, and a later
  // write could store a change that was reported as failed.
  EXPECT_EQ(store_.data().labels[1], "one");
}

// A damaged file is kept aside whole, said once, and the store starts empty.
TEST_F(StoreTest, ADamagedFileIsKeptAside) {
  // The text stops inside the label, without a closing quote or line end, as a write broken off
  // halfway would leave it.
  const std::string damaged = "KARVEN setups 1\nlabel 3 \"thr";
  folder_.files["SIM.setups"] = damaged;
  EXPECT_EQ(store_.data(), remote::SetupData{});
  store_.data();
  // One file in all means the damaged one was moved and not copied: its old name is free again.
  // The check has to stop the test if it fails, because the next step takes the first entry.
  ASSERT_EQ(folder_.files.size(), 1u);
  const auto& [aside, bytes] = *folder_.files.begin();
  EXPECT_THAT(aside, StartsWith("SIM.setups.bad-"));
  EXPECT_EQ(bytes, damaged);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_THAT(notices_[0], HasSubstr("/config/karven/SIM.setups does not read (line 2: "));
  EXPECT_THAT(notices_[0], HasSubstr("It is kept as /config/karven/" + aside));
  // The next change starts a new file under the usual name. It must leave the one kept aside as it
  // is, and must not give the notice a second time.
  store_.change([](remote::SetupData& d) { d.labels[3] = "three"; });
  EXPECT_EQ(folder_.files[aside], damaged);
  EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(StoreTest, ShowsEveryLabelThatChanges) {
  std::vector<std::pair<int, std::string>> shown;
  // Set before the first use, so that the labels found by reading the file are reported as well as
  // later changes.
  store_.setLabelShown([&](int c, const std::string& l) { shown.emplace_back(c, l); });
  folder_.files["SIM.setups"] = "KARVEN setups 1\nlabel 4 \"four\"\n";
  store_.data();
  store_.change([](remote::SetupData& d) {
    d.labels[4].clear();
    d.labels[9] = "nine";
  });
  // Reading reports label 4 as changed from empty. The change then reports channel 4 with an empty
  // text, which is how a cleared label reaches the window, and channel 9 with its new one.
  // Channels whose label stays the same are not reported.
  EXPECT_THAT(shown, ElementsAre(std::pair(4, std::string("four")), std::pair(4, std::string()),
                                 std::pair(9, std::string("nine"))));
}

// The commands on a started window with its store in memory.
class SetupCommandsTest : public SessionTest {
 protected:
  // The order matters: the base starts the window first, which the label callback and the
  // instrument use, and the store must exist before the instrument takes its address. The session
  // is then made anew on this instrument, so run() in these tests reaches the store.
  void SetUp() override {
    SessionTest::SetUp();
    store_.emplace(folder_, "SIM", [](const std::string&) {});
    store_->setLabelShown(
        [this](int c, const std::string& l) { window().SetChannelDescription(c, l); });
    instrument_.emplace(window(), "SIM", &*store_);
    session_.emplace(*instrument_, "127.0.0.1:40000");
  }
  // The session leaves this fixture's instrument before it goes.
  void TearDown() override { session_.reset(); }
  using SessionTest::run;
  // Runs a line on a connection other than the fixture's own. Declaring this overload would hide
  // the base's run(), which the using-declaration above brings back.
  std::string run(remote::Session& session, const std::string& line) {
    std::string answer;
    session.execute(line, answer);
    return answer;
  }

  // Each of these uses the one before it, and they are destroyed in reverse, so the store outlives
  // the instrument that points to it.
  MemoryFolder folder_;
  std::optional<remote::SetupStore> store_;
  std::optional<remote::Instrument> instrument_;
};

// The state learnt before saving is compared with the state after a reset and a recall. In the
// file, banks of equal value share one command, so bank 5 with its own value splits the list of
// the others into 0:4 and 6:23.
TEST_F(SetupCommandsTest, RecallPutsBackEveryBankAndClockLine) {
  run("BANK 90,(@0:23);BANK 7,(@5);CLOC 0,(@1)");
  const std::string learnt = run("*LRN?");
  EXPECT_EQ(run("*SAV 3;*OPC?"), "1\n");
  EXPECT_THAT(folder_.files["SIM.setups"],
              HasSubstr("setup 3 \"\" BANK 90,(@0:4,6:23);BANK 7,(@5);CLOC 1,(@0,2);CLOC 0,(@1)"));
  run("*RST");
  // Drops the accesses made so far, so that the writes checked below are those of the recall
  // alone.
  recorder_.clear();
  EXPECT_EQ(run("*RCL 3;*LRN?"), learnt);
  EXPECT_THAT(banksWritten(), ElementsAreArray(Range(0, 23)));
  EXPECT_THAT(clocksWritten(), ElementsAre(0, 1, 2));
  EXPECT_EQ(board_.bankOutputs(5), 7);
  EXPECT_EQ(board_.bankOutputs(6), 90);
  EXPECT_FALSE(board_.clockLine(1));
  EXPECT_THAT(errors(), IsEmpty());
  expectWindowFollowsBoard();
}

TEST_F(SetupCommandsTest, RecallOfASetupNeverSaved) {
  recorder_.clear();
  run("*RCL 4");
  EXPECT_THAT(errors(), ElementsAre("-224,\"Illegal parameter value;setup 4 was never saved; "
                                    "*SAV 4 saves it\""));
  // The refusal comes before the board is touched: no port is read or written.
  EXPECT_THAT(accesses(), IsEmpty());
}

// A bank that does not read back during a recall is -240 naming it, as a channel command's is.
TEST_F(SetupCommandsTest, RecallStopsAtABankThatDoesNotReadBack) {
  run("BANK 0,(@0:23);*SAV 1;*RST");
  recorder_.clear();
  // The first two reads of this port pass and all later ones come back wrong. Banks 0 and 1
  // therefore go through, bank 2 fails, and the recall ends there without going on to bank 3. The
  // window must then show the board as it was left, partly recalled.
  faults_.mismatchReads(base_, 0x01, support::FaultyPorts::kForever, /*skip=*/2);
  run("*RCL 1");
  EXPECT_THAT(errors(), ElementsAre(StartsWith("-240,\"Hardware error;Bank 2 was not latched")));
  EXPECT_THAT(banksWritten(), ElementsAre(0, 1));
  expectWindowFollowsBoard();
}

TEST_F(SetupCommandsTest, NamesAndCatalog) {
  EXPECT_EQ(run("MEM:STAT:CAT?"), "\"\"\n");
  // A name belongs to a saved setup, so naming one that was never saved is an error and does not
  // create it.
  run("MEM:STAT:NAME 2,\"early\"");
  EXPECT_THAT(errors(), ElementsAre(HasSubstr("-224,\"Illegal parameter value;setup 2 was never")));
  // The semicolon, comma and double quotes inside the single-quoted string must not end the
  // command or the parameter. The long form of the header is accepted as well.
  run("*SAV 2;*SAV 7;MEMory:STATe:NAME 2,'Bench; \"A\", 1'");
  // Setup 7 is saved without a name and setup 0 was never saved, yet both answer with an empty
  // string. The catalog is what tells them apart, as it lists saved setups only.
  EXPECT_EQ(run("MEM:STAT:NAME? 2;MEM:STAT:NAME? 7;MEM:STAT:NAME? 0"),
            "\"Bench; \"\"A\"\", 1\";\"\";\"\"\n");
  EXPECT_EQ(run("MEM:STAT:CAT?"), "2,\"Bench; \"\"A\"\", 1\",7,\"\"\n");
  run("*SAV 2");  // saving again keeps the name
  EXPECT_EQ(run("MEM:STAT:NAME? 2"), "\"Bench; \"\"A\"\", 1\"\n");
  run("MEM:STAT:DEL 2");
  EXPECT_EQ(run("MEM:STAT:CAT?"), "7,\"\"\n");
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(SetupCommandsTest, LabelsShowOnTheIndicators) {
  run("CHAN:LAB \"DUT, power\",(@1,3);CHANnel:LABel 'sense',(@4)");
  // The answers follow the order of the channel list, 3, 1, 2, 4, and a channel without a label
  // gives an empty string.
  EXPECT_EQ(run("CHAN:LAB? (@3,1,2,4)"), "\"DUT, power\",\"DUT, power\",\"\",\"sense\"\n");
  EXPECT_EQ(window().ChannelImages[3]->hint(), "DUT, power");
  // The label goes into the hint only; the name a screen reader speaks still gives the channel's
  // number.
  EXPECT_EQ(window().ChannelImages[3]->screenReaderName(), "Channel 3");
  EXPECT_EQ(window().ChannelImages[2]->hint(), "");
  const ui::Bitmap before = picture(3);
  // An empty string clears a label. Channel 3 got its label from the same command as channel 1 and
  // must keep both its label and its picture.
  run("CHAN:LAB \"\",(@1)");
  EXPECT_EQ(window().ChannelImages[1]->hint(), "");
  EXPECT_TRUE(picture(3) == before);
  EXPECT_THAT(folder_.files["SIM.setups"], HasSubstr("\nlabel 3 \"DUT, power\"\nlabel 4"));
  // The space after the 1 matters: without it, a label of channel 10 or 100 would match too.
  EXPECT_THAT(folder_.files["SIM.setups"], testing::Not(HasSubstr("label 1 ")));
  EXPECT_THAT(errors(), IsEmpty());
}

// The rules of a text, and of the setup number, before anything is written.
TEST_F(SetupCommandsTest, WrongParametersWriteNothing) {
  // The first two cases send the same command to check two parts of one message. Where the quote
  // falls decides the error: in "a"b" the last quote opens a string that never closes, giving
  // -102, while "a"b is a closed string with text after it, giving -104.
  const struct {
    std::string line;
    std::string error;
  } cases[] = {
      {"CHAN:LAB \"" + std::string(33, 'x') + "\",(@1)", "-222,\"Data out of range;the label"},
      {"CHAN:LAB \"" + std::string(33, 'x') + "\",(@1)", "33 characters, more than 32"},
      {"CHAN:LAB power,(@1)", "-104,\"Data type error;the label 'power' is not a string"},
      {"CHAN:LAB \"a\"b\",(@1)", "-102,\"Syntax error;a string without its closing quote"},
      {"CHAN:LAB \"a\"b,(@1)", "-104,\"Data type error;the label"},
      {"CHAN:LAB \"open,(@1)", "-102,\"Syntax error;a string without its closing quote"},
      {"CHAN:LAB \"x\",(@192)", "-222,\"Data out of range;channel 192"},
      {"MEM:STAT:NAME 1,5", "-104,\"Data type error;the name '5'"},
      {"*SAV 10", "-222,\"Data out of range;setup 10 is outside 0 to 9"},
      {"*RCL -1", "-222,\"Data out of range;setup -1"},
      {"*SAV 1.5", "-224,\"Illegal parameter value;the setup '1.5' is not a whole number"},
      {"*SAV", "-109,\"Missing parameter"},
      {"MEM:STAT:DEL 1,2", "-108,\"Parameter not allowed"},
  };
  for (const auto& c : cases) {
    run(c.line);
    EXPECT_THAT(errors(), ElementsAre(HasSubstr(c.error))) << c.line;
  }
  // Not even an empty file may appear, so parameters are checked before the store is asked to
  // write.
  EXPECT_THAT(folder_.files, IsEmpty());
}

TEST_F(SetupCommandsTest, AFailedWriteIsMassStorageError) {
  run("CHAN:LAB \"one\",(@1);BANK 1,(@0:23);*SAV 0");
  const std::string before = folder_.files["SIM.setups"];
  folder_.failWrites = "Read-only file system";
  // Both failing commands leave an error in the queue, but the rest of the line still runs: the
  // banks are set to 2 and *OPC? answers.
  EXPECT_EQ(run("BANK 2,(@0:23);*SAV 0;CHAN:LAB \"uno\",(@1);*OPC?"), "1\n");
  EXPECT_THAT(errors(),
              ElementsAre("-250,\"Mass storage error;cannot write /config/karven/SIM.setups: "
                          "Read-only file system\"",
                          StartsWith("-250,\"Mass storage error;")));
  EXPECT_EQ(folder_.files["SIM.setups"], before);
  // Recalling setup 0 brings bank 7 back to 1, the value saved first. The failed save therefore
  // did not replace the setup in memory with the 2 that was on the board.
  EXPECT_EQ(run("*RCL 0;BANK? (@7);CHAN:LAB? (@1)"), "1;\"one\"\n");
  EXPECT_EQ(window().ChannelImages[1]->hint(), "one");
}

// Setting commands of the group are refused while another connection holds the lock; the
// queries answer, and *RST leaves setups and labels alone.
TEST_F(SetupCommandsTest, LockAndReset) {
  run("*SAV 1;CHAN:LAB \"x\",(@0)");
  // A second connection to the same instrument. The lock is shared through the instrument, so once
  // this session holds it, the fixture's own session is refused.
  remote::Session other(*instrument_, "127.0.0.1:40001");
  EXPECT_EQ(run(other, "SYST:LOCK:REQ?"), "1\n");
  // Kept to show that none of the refused commands, nor the reset below, changes a byte of the
  // file.
  const std::string file = folder_.files["SIM.setups"];
  for (const char* line :
       {"*SAV 2", "*RCL 1", "MEM:STAT:NAME 1,\"n\"", "MEM:STAT:DEL 1", "CHAN:LAB \"y\",(@0)"}) {
    run(line);
    EXPECT_THAT(errors(), ElementsAre(StartsWith("-203,\"Command protected;"))) << line;
  }
  EXPECT_EQ(run("CHAN:LAB? (@0);MEM:STAT:CAT?"), "\"x\";1,\"\"\n");
  EXPECT_EQ(folder_.files["SIM.setups"], file);
  // The holder of the lock sends the reset, so it is carried out, and then releases the lock.
  run(other, "*RST;SYST:LOCK:REL");
  EXPECT_EQ(run("CHAN:LAB? (@0);MEM:STAT:CAT?"), "\"x\";1,\"\"\n");
  EXPECT_EQ(folder_.files["SIM.setups"], file);
}

// Without a place to keep them the setting commands say so; the queries hold nothing.
TEST_F(SetupCommandsTest, NoStore) {
  // Built without a store. Queries then answer as if nothing were saved, while a setting command
  // puts an error in the queue of the session that sent it.
  remote::Instrument bare(window(), "SIM");
  remote::Session session(bare, "127.0.0.1:40002");
  EXPECT_EQ(run(session, "CHAN:LAB? (@0);MEM:STAT:CAT?;*SAV 1"), "\"\";\"\"\n");
  EXPECT_EQ(session.errors().next(), "-250,\"Mass storage error;this program keeps no setups\"");
}

// What the program says where: its lines for a script.
class Said final : public app::ProgramOutput {
 public:
  Said() : ProgramOutput("karven-sim") {}
  void information(const std::string&) override {}
  void optionError(const std::string&, const std::string&) override {}
  void listening(const std::string&) override {}
  // The one kind of output that is kept. The lines arrive complete, with the program's name in
  // front and the line end behind, and the tests compare them in that form. Whatever goes to the
  // other functions is dropped.
  void listenFailure(const std::string& line) override { failures.push_back(line); }
  void failure(const std::string&) override {}
  std::vector<std::string> failures;
};

// Options as they are by default except for the recall; the default options themselves recall
// nothing.
app::Options RecallOf(int n) {
  app::Options options;
  options.recall = n;
  return options;
}

// The program's start: the file is read after a start-up that succeeded, the labels show, and
// --recall puts the setup back; a setup never saved is said in the error box and on standard
// error, and the program goes on.
class StartTest : public unit::StartedConsoleTest {
 protected:
  MemoryFolder folder_;
  Said said_;
};

TEST_F(StartTest, LabelsShowAndTheSetupIsRecalled) {
  remote::SetupData data;
  remote::Levels levels;
  levels.banks.fill(0x5A);
  levels.clocksHigh = 0x06;
  data.setups[3] = remote::SavedSetup{levels, "bench"};
  data.labels[40] = "DUT power";
  // The file has to be in place before OpenSetups, which reads it and shows the labels at once.
  folder_.files["SIM.setups"] = remote::SetupFileText(data);
  const auto setups = app::OpenSetups(app_, window(), folder_, "SIM", said_);
  ASSERT_NE(setups, nullptr);
  EXPECT_EQ(window().ChannelImages[40]->hint(), "DUT power");
  // Opening only reads the file and labels the window. The board is first touched by
  // RecallAtStart.
  EXPECT_THAT(accesses(), IsEmpty());
  app::RecallAtStart(app_, window(), setups.get(), RecallOf(3), said_);
  EXPECT_THAT(BanksWritten(accesses(), base_), ElementsAreArray(Range(0, 23)));
  EXPECT_THAT(ClocksWritten(accesses(), base_), ElementsAre(0, 1, 2));
  EXPECT_EQ(board_.bankOutputs(17), 0x5A);
  EXPECT_FALSE(board_.clockLine(0));
  EXPECT_TRUE(board_.clockLine(1));
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
  EXPECT_THAT(said_.failures, IsEmpty());
}

TEST_F(StartTest, NoFileReadsNothingElseAndMakesNothing) {
  const auto setups = app::OpenSetups(app_, window(), folder_, "SIM", said_);
  app::RecallAtStart(app_, window(), setups.get(), app::Options(), said_);
  EXPECT_EQ(folder_.reads, 1);
  EXPECT_EQ(folder_.locks, 0);
  EXPECT_THAT(folder_.files, IsEmpty());
  EXPECT_THAT(accesses(), IsEmpty());
}

TEST_F(StartTest, ASetupNeverSavedIsReportedAndTheProgramGoesOn) {
  const auto setups = app::OpenSetups(app_, window(), folder_, "SIM", said_);
  app::RecallAtStart(app_, window(), setups.get(), RecallOf(5), said_);
  const std::string text =
      "setup 5 was not recalled (-224, Illegal parameter value): setup 5 was never saved; "
      "*SAV 5 saves it";
  // The same sentence goes to both places: the box gets it with a full stop, the script's line
  // also has the program's name and a line end.
  EXPECT_THAT(app_.errorBoxes, ElementsAre(text + "."));
  EXPECT_THAT(said_.failures, ElementsAre("karven-sim: " + text + ".\n"));
  EXPECT_THAT(accesses(), IsEmpty());
}

TEST_F(StartTest, ADamagedFileIsSaidOnce) {
  folder_.files["SIM.setups"] = "KARVEN setups 7\n";
  const auto setups = app::OpenSetups(app_, window(), folder_, "SIM", said_);
  app::RecallAtStart(app_, window(), setups.get(), RecallOf(1), said_);
  // The first box is about the damaged file, the second about the setup, which is missing because
  // the store starts empty. The recall uses the same store and does not report the damage again.
  ASSERT_EQ(app_.errorBoxes.size(), 2u);
  EXPECT_THAT(app_.errorBoxes[0], HasSubstr("SIM.setups does not read (line 1: version '7'"));
  EXPECT_THAT(app_.errorBoxes[1], HasSubstr("setup 1 was never saved"));
  EXPECT_EQ(folder_.files.size(), 1u);
  EXPECT_EQ(folder_.files.begin()->second, "KARVEN setups 7\n");
}

// A file damaged while the program runs is found by the next write: the command goes on with
// the file kept aside, and the error box opens only after the command, from the loop.
TEST_F(StartTest, DamageFoundByACommandIsSaidAfterIt) {
  const auto setups = app::OpenSetups(app_, window(), folder_, "SIM", said_);
  remote::Instrument instrument(window(), "SIM", setups.get());
  remote::Session session(instrument, "127.0.0.1:40003");
  // Written after the store has read the folder, so its memory knows nothing of the damage until
  // the command reads the file again in order to change it.
  folder_.files["SIM.setups"] = "KARVEN setups 1\nlabel 3 \"torn";
  std::string answer;
  session.execute("CHAN:LAB \"new\",(@4);*OPC?", answer);
  EXPECT_EQ(answer, "1\n");
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
  // The box was only queued while the command ran, so the client has its answer first; running the
  // loop opens it.
  app_.runUntilIdle();
  ASSERT_EQ(app_.errorBoxes.size(), 1u);
  EXPECT_THAT(app_.errorBoxes[0], HasSubstr("SIM.setups does not read (line 2: "));
  EXPECT_EQ(folder_.files["SIM.setups"], "KARVEN setups 1\nlabel 4 \"new\"\n");
  // The torn file under its new name, and the new file that holds label 4 alone.
  EXPECT_EQ(folder_.files.size(), 2u);
}

// After a failed start-up no file is read, no port touched, nothing recalled; a script is told.
class FailedStartTest : public unit::ConsoleTest {
 protected:
  // Replaces the registry with an empty one before start() is called, which makes the start-up
  // fail.
  FailedStartTest() { registry_ = board::MemoryRegistryStore(); }
  MemoryFolder folder_;
  Said said_;
};

TEST_F(FailedStartTest, RecallTouchesNoPortAndReadsNoFile) {
  // This file would read and setup 1 could be recalled, so the absence of port accesses comes from
  // the failed start-up and not from a missing setup.
  folder_.files["0.setups"] = "KARVEN setups 1\nsetup 1 \"\" BANK 0,(@0:23);CLOC 1,(@0:2)\n";
  start();
  ASSERT_FALSE(window().started());
  recorder_.clear();
  const auto setups = app::OpenSetups(app_, window(), folder_, "0", said_);
  EXPECT_EQ(setups, nullptr);
  // The pointer is null here, as OpenSetups returns it after a failed start-up. RecallAtStart must
  // accept that, give the reason to the script and open no second box.
  app::RecallAtStart(app_, window(), setups.get(), RecallOf(1), said_);
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(folder_.reads, 0);
  EXPECT_EQ(app_.errorBoxes.size(), 1u);  // start-up's own
  EXPECT_THAT(said_.failures,
              ElementsAre("karven-sim: setup 1 was not recalled: start-up did not succeed\n"));
}

}  // namespace
}  // namespace remote_test
