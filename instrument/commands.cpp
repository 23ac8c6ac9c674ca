/*
 * Defines the instrument's commands and runs them. A table pairs each header pattern with its
 * parameters, its access class and a handler; Execute looks the header up, relative to the
 * previous command's path first, then checks the parameter count, the lock and a running scan
 * before it calls the handler. Setting handlers read their parameters before they touch the board
 * or the setups store, so a malformed one changes nothing. Queries append to the answer string,
 * and refusals leave as CommandError. RecallSetup stands outside the table's handlers so that it
 * can also be called without a command.
 */
#include "instrument/commands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "instrument/channel_list.h"
#include "instrument/exclusion.h"
#include "instrument/numbers.h"
#include "instrument/scan_commands.h"
#include "instrument/setup_file.h"
#include "instrument/text.h"
#include "karven/version.h"

namespace remote {
namespace {

using Parameters = std::vector<std::string_view>;
using Handler = void (*)(const Parameters&, Context&, std::string&);

// The last entry is inclusive, hence the count less one.
constexpr ListItems kChannelItems = {"channel", board::kChannelCount - 1};
constexpr ListItems kBankItems = {"bank", board::kBankCount - 1};
constexpr ListItems kClockItems = {"clock line", board::kClockLineCount - 1};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// --- Parameter readers: each gives the errors of its kind of parameter ---------------------------

// A whole number from first to last; what names it in the errors ("bank data", "mask").
std::int64_t ReadWhole(std::string_view text, const char* what, std::int64_t first,
                       std::int64_t last) {
  const std::string range = " is outside " + std::to_string(first) + " to " + std::to_string(last);
  const std::string notNumber =
      "the " + std::string(what) + " " + Quoted(text) + " is not a number";
  // The text must not be empty, because front() is read here. A list or a word is the wrong type
  // of parameter, which is a different error from a number out of range.
  if (IsChannelList(text) || IsLetter(text.front())) throw CommandError(kDataTypeError, notNumber);
  const Number number = ParseNumber(text);
  switch (number.kind) {
    case Number::Kind::NotNumber: throw CommandError(kDataTypeError, notNumber);
    case Number::Kind::Fraction:
      throw CommandError(kIllegalParameterValue, "the " + std::string(what) + " " + Quoted(text) +
                                                     " is not a whole number");
    case Number::Kind::TooLarge:
      throw CommandError(kDataOutOfRange, std::string(what) + " " + Excerpt(text) + range);
    case Number::Kind::Whole: break;
  }
  // Both bounds are allowed. The message prints the value as read, not the text as sent.
  if (number.value < first || number.value > last)
    throw CommandError(kDataOutOfRange,
                       std::string(what) + " " + std::to_string(number.value) + range);
  return number.value;
}

struct LevelWord {
  const char* word;
  int level;
};
constexpr LevelWord kChannelWords[] = {{"OFF", 0}, {"ON", 1}};
// LOW and HIGH are accepted for clock lines only; the channel commands refuse them because
// kChannelWords lacks them.
constexpr LevelWord kClockWords[] = {{"OFF", 0}, {"ON", 1}, {"LOW", 0}, {"HIGH", 1}};

// A level: 0, 1 or one of the words.
int ReadLevel(std::string_view text, std::span<const LevelWord> words) {
  // Builds the choices for the messages from the table: kChannelWords gives "0, 1, OFF or ON", and
  // kClockWords gives "0, 1, OFF, ON, LOW or HIGH".
  std::string allowed = "0, 1";
  for (std::size_t i = 0; i < words.size(); ++i)
    allowed += std::string(i + 1 == words.size() ? " or " : ", ") + words[i].word;
  if (IsChannelList(text))
    throw CommandError(kDataTypeError, "a level (" + allowed + ") was expected");
  // An unknown word is an illegal value, while other text that is no number is a type error, so
  // words have to be sorted out before ParseNumber.
  if (IsLetter(text.front())) {
    for (const LevelWord& word : words)
      if (EqualsIgnoringCase(text, word.word)) return word.level;
    throw CommandError(kIllegalParameterValue, "the level " + Quoted(text) + " is not " + allowed);
  }
  const Number number = ParseNumber(text);
  switch (number.kind) {
    case Number::Kind::NotNumber:
      throw CommandError(kDataTypeError, "the level " + Quoted(text) + " is not " + allowed);
    case Number::Kind::Fraction:
      throw CommandError(kIllegalParameterValue, "the level " + Quoted(text) + " is not 0 or 1");
    case Number::Kind::TooLarge:
      throw CommandError(kDataOutOfRange, "level " + Excerpt(text) + " is outside 0 to 1");
    case Number::Kind::Whole: break;
  }
  if (number.value != 0 && number.value != 1)
    throw CommandError(kDataOutOfRange,
                       "level " + std::to_string(number.value) + " is outside 0 to 1");
  return static_cast<int>(number.value);
}

std::vector<int> ReadList(std::string_view text, const ListItems& items) {
  return ParseChannelList(text, items);
}

// --- What the commands do ---------------------------------------------------------------------

// After a failed start-up nothing may reach the board.
const std::string& StartupFailure(const console::TMainForm& form) {
  // The result is a reference, so the fallback text is static. It serves when the form has not
  // started but gives no reason.
  static const std::string unfinished = "start-up did not finish";
  return form.startupFailure().empty() ? unfinished : form.startupFailure();
}

void RequireStarted(const console::TMainForm& form) {
  if (!form.started()) throw CommandError(kHardwareMissing, StartupFailure(form));
}

// Runs a board operation; a change that the exclusion groups refuse becomes -221 with the
// error box's text, any other failure -240.
template <typename Operation>
void OnBoard(Operation&& operation) {
  // LevelRefused has to be caught before the catch-all, or a conflict would be reported as a
  // hardware error. A CommandError thrown inside the operation would also become a hardware error,
  // so checks such as RequireStarted belong before the call.
  try {
    operation();
  } catch (const console::LevelRefused& refused) {
    throw CommandError(kSettingsConflict, refused.what());
  } catch (...) {
    throw CommandError(kHardwareError, ui::FailureText(std::current_exception()));
  }
}

// Answers in list order with repeats kept: for (@5,2,5) valueOf is asked three times and three
// values are joined by commas.
void AppendList(std::string& answer, const std::vector<int>& entries, auto&& valueOf) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) answer += ',';
    answer += std::to_string(valueOf(entries[i]));
  }
}

void Identify(const Parameters&, Context& c, std::string& answer) {
  const Identity& identity = c.instrument.identity();
  answer += identity.manufacturer + "," + identity.model + "," + identity.serial + "," +
            identity.firmware;
}

void Reset(const Parameters&, Context& c, std::string&) {
  Scan& scan = c.instrument.scan();
  // *RST is only a Setting in the table, so Execute does not look at the scan for it. The client
  // that started the scan may reset and thereby abort it; others are refused.
  if (scan.running() && scan.owner() != c.client) RefuseDuringScan(c);
  // Checked before the abort, so that after a failed start-up the command leaves the scan and its
  // settings alone.
  RequireStarted(c.instrument.form());
  scan.abort();
  scan.settings = ScanSettings();
  OnBoard([&] { c.instrument.form().ResetLevels(); });
}

// Writes every bank once more with the levels it holds and checks each read-back: the
// multiplexer latches the byte it already holds, so no output changes.
void SelfTest(const Parameters&, Context& c, std::string& answer) {
  console::TMainForm& form = c.instrument.form();
  if (!form.started()) {
    // The query still has to answer, so the failure goes to the error queue through report()
    // instead of being thrown.
    answer += '1';
    c.status.report(kSelfTestFailed, StartupFailure(form));
    return;
  }
  std::string failure;
  for (int bank = 0; bank < board::kBankCount; ++bank) {
    // A bank that fails does not stop the test: the remaining banks are still written, and the
    // first failure's text is the one reported.
    try {
      form.WriteBank(bank);
    } catch (...) {
      if (failure.empty()) failure = ui::FailureText(std::current_exception());
    }
  }
  answer += failure.empty() ? '0' : '1';
  if (!failure.empty()) c.status.report(kSelfTestFailed, failure);
}

// The levels that the window shows now, which *LRN? and *SAV take.
Levels PresentLevels(const console::TMainForm& form) {
  Levels levels;
  for (int bank = 0; bank < board::kBankCount; ++bank) levels.banks[bank] = form.BankLevels(bank);
  levels.clocksHigh = 0;
  for (int line = 0; line < board::kClockLineCount; ++line)
    if (form.ClockLevel(line) != 0) levels.clocksHigh |= static_cast<std::uint8_t>(1 << line);
  return levels;
}

// The setting commands that put every channel, clock line and scan setting back as they are
// now, whatever is set before the line is played back; banks with the same byte share one
// command.
void Learn(const Parameters&, Context& c, std::string& answer) {
  answer += LearnText(PresentLevels(c.instrument.form()), c.instrument.scan().settings);
}

void ClearStatus(const Parameters&, Context& c, std::string&) { c.status.clear(); }
void SetEventEnable(const Parameters& p, Context& c, std::string&) {
  c.status.eventEnable = static_cast<std::uint8_t>(ReadWhole(p[0], "mask", 0, 255));
}
void EventEnable(const Parameters&, Context& c, std::string& answer) {
  answer += std::to_string(c.status.eventEnable);
}
void EventStatus(const Parameters&, Context& c, std::string& answer) {
  // The value is taken before the register is cleared, so reading it again without a new event
  // gives 0.
  answer += std::to_string(c.status.events);
  c.status.events = 0;
}
// Every earlier command is done once its line is read, but for a scan the client started.
void SetOperationComplete(const Parameters&, Context& c, std::string&) {
  // With a scan of this client pending, the scan is told to complete the operation later;
  // otherwise the event bit is set at once.
  if (c.instrument.pending(c.client))
    c.instrument.scan().completeLater();
  else
    c.status.events |= kOperationComplete;
}
void OperationComplete(const Parameters&, Context& c, std::string& answer) {
  // While the client's scan is pending nothing is appended; c.hold tells the caller that the
  // answer is still owed.
  if (c.instrument.pending(c.client))
    c.hold = Hold::Answer;
  else
    answer += '1';
}
void Options(const Parameters&, Context&, std::string& answer) { answer += '0'; }
void SetServiceEnable(const Parameters& p, Context& c, std::string&) {
  // The master summary bit is the summary of the others and cannot enable itself, so it is dropped
  // from the mask without an error.
  c.status.serviceEnable =
      static_cast<std::uint8_t>(ReadWhole(p[0], "mask", 0, 255)) & ~kMasterSummary;
}
void ServiceEnable(const Parameters&, Context& c, std::string& answer) {
  answer += std::to_string(c.status.serviceEnable);
}
void StatusByte(const Parameters&, Context& c, std::string& answer) {
  answer += std::to_string(c.status.statusByte(c.messageAvailable));
}
void Wait(const Parameters&, Context& c, std::string&) {
  if (c.instrument.pending(c.client)) c.hold = Hold::Wait;
}

void NextError(const Parameters&, Context& c, std::string& answer) {
  answer += c.status.errors.next();
}
void AllErrors(const Parameters&, Context& c, std::string& answer) {
  answer += c.status.errors.all();
}
void ErrorCount(const Parameters&, Context& c, std::string& answer) {
  answer += std::to_string(c.status.errors.count());
}
void Version(const Parameters&, Context&, std::string& answer) { answer += "1999.0"; }
void SetIdentify(const Parameters& p, Context& c, std::string&) {
  // The channel words serve here because this switch takes the same 0, 1, OFF and ON.
  c.instrument.identify(ReadLevel(p[0], kChannelWords) != 0);
}
void Identifying(const Parameters&, Context& c, std::string& answer) {
  answer += c.instrument.identifying() ? '1' : '0';
}

std::string LockedBy(const Lock& lock) {
  return "the instrument is locked by " +
         (lock.description().empty() ? std::string("another client") : lock.description());
}
void RequestLock(const Parameters&, Context& c, std::string& answer) {
  // A lock held by someone else is a normal answer of 0, not an error, so a client can poll for
  // it.
  answer += c.instrument.lock().request(c.client, c.description) ? '1' : '0';
}
void ReleaseLock(const Parameters&, Context& c, std::string&) {
  Lock& lock = c.instrument.lock();
  // The message is built after the failed release, so it describes the holder that stood in the
  // way.
  if (!lock.release(c.client)) throw CommandError(kCommandProtected, LockedBy(lock));
}
void LockOwner(const Parameters&, Context& c, std::string& answer) {
  const Lock& lock = c.instrument.lock();
  // A holder without a description is shown by its numeric client id.
  answer += !lock.held()                 ? std::string("NONE")
            : lock.description().empty() ? std::to_string(lock.owner())
                                         : lock.description();
}

// Handler is a plain function pointer and can carry no register with it, so the register is a
// template argument. One body then serves both the operation and the questionable register.
template <EventRegister Status::*Register>
void TakeEvent(const Parameters&, Context& c, std::string& answer) {
  answer += std::to_string((c.status.*Register).takeEvent());
}
template <EventRegister Status::*Register>
void Condition(const Parameters&, Context& c, std::string& answer) {
  answer += std::to_string((c.status.*Register).condition);
}
// Register and field are both chosen at compile time, so the enable, positive and negative masks
// of the two registers share this body and its range check.
template <EventRegister Status::*Register, std::uint16_t EventRegister::*Field>
void SetMask(const Parameters& p, Context& c, std::string&) {
  (c.status.*Register).*Field =
      static_cast<std::uint16_t>(ReadWhole(p[0], "mask", 0, kRegisterBits));
}
template <EventRegister Status::*Register, std::uint16_t EventRegister::*Field>
void Mask(const Parameters&, Context& c, std::string& answer) {
  answer += std::to_string((c.status.*Register).*Field);
}
void Preset(const Parameters&, Context& c, std::string&) {
  c.status.operation.preset();
  c.status.questionable.preset();
}

// Folds the list into one bit mask per bank and hands the form a single change. Channel 13 is bank
// 13 / 8 = 1, bit 13 % 8 = 5, so mask[1] gets 0x20. A channel listed twice sets the same bit
// again.
void SetChannels(const Parameters& p, Context& c, std::string&) {
  const int level = ReadLevel(p[0], kChannelWords);
  const std::vector<int> channels = ReadList(p[1], kChannelItems);
  RequireStarted(c.instrument.form());
  std::array<std::uint8_t, board::kBankCount> mask{};
  std::array<std::uint8_t, board::kBankCount> levels{};
  for (int channel : channels) mask[channel / 8] |= static_cast<std::uint8_t>(1 << channel % 8);
  // The array starts at zero, which already means OFF. For ON all bits are set, and the mask tells
  // which channels are meant.
  if (level != 0) levels.fill(0xFF);
  OnBoard([&] { c.instrument.form().SetChannelLevels(mask, levels); });
}

// No RequireStarted here: the answer comes from the levels the form holds, not from a board
// access.
void QueryChannels(const Parameters& p, Context& c, std::string& answer) {
  const std::vector<int> channels = ReadList(p[0], kChannelItems);
  AppendList(answer, channels,
             [&](int channel) { return c.instrument.form().ChannelLevel(channel); });
}

void SetBanks(const Parameters& p, Context& c, std::string&) {
  const auto data = static_cast<std::uint8_t>(ReadWhole(p[0], "bank data", 0, 255));
  const std::vector<int> banks = ReadList(p[1], kBankItems);
  RequireStarted(c.instrument.form());
  std::array<std::uint8_t, board::kBankCount> mask{};
  std::array<std::uint8_t, board::kBankCount> levels{};
  // A listed bank is replaced as a whole, so all eight of its bits are masked.
  for (int bank : banks) mask[bank] = 0xFF;
  levels.fill(data);
  OnBoard([&] { c.instrument.form().SetChannelLevels(mask, levels); });
}

void QueryBanks(const Parameters& p, Context& c, std::string& answer) {
  const std::vector<int> banks = ReadList(p[0], kBankItems);
  AppendList(answer, banks, [&](int bank) { return c.instrument.form().BankLevels(bank); });
}

void SetClocks(const Parameters& p, Context& c, std::string&) {
  const int level = ReadLevel(p[0], kClockWords);
  const std::vector<int> lines = ReadList(p[1], kClockItems);
  RequireStarted(c.instrument.form());
  std::uint8_t mask = 0;
  for (int line : lines) mask |= static_cast<std::uint8_t>(1 << line);
  // The second argument has a set bit for each line that goes low, the reverse of the level:
  // LOW,(@1) passes mask 0x02 with 0x07, and HIGH passes the same mask with 0x00.
  OnBoard([&] { c.instrument.form().SetClockLines(mask, level == 0 ? 0x07 : 0x00); });
}

void QueryClocks(const Parameters& p, Context& c, std::string& answer) {
  const std::vector<int> lines = ReadList(p[0], kClockItems);
  AppendList(answer, lines, [&](int line) { return c.instrument.form().ClockLevel(line); });
}

// --- Saved setups and channel labels -------------------------------------------------------

SetupStore& Setups(Context& c) {
  // The store is optional. Commands that change or recall setups fail without one, whereas the
  // queries go through Held and answer as if nothing were saved.
  SetupStore* setups = c.instrument.setups();
  if (setups == nullptr) throw CommandError(kMassStorageError, "this program keeps no setups");
  return *setups;
}

// A change of the setups file; the command is done only once the file is on the disk.
void Store(Context& c, const std::function<void(SetupData&)>& apply) {
  try {
    // The callback must work on the data it is given, which may differ from what was read before
    // the call. A CommandError from Setups passes through unchanged; only file errors are
    // translated.
    Setups(c).change(apply);
  } catch (const ui::FileError& error) {
    throw CommandError(kMassStorageError, error.what());
  }
}

// What the queries answer from: nothing is held where nothing is kept.
const SetupData& Held(Context& c) {
  // Static because a reference to it is returned.
  static const SetupData none;
  SetupStore* setups = c.instrument.setups();
  return setups == nullptr ? none : setups->data();
}

int ReadSetupNumber(std::string_view text) {
  return static_cast<int>(ReadWhole(text, "setup", 0, kSetupCount - 1));
}

// A name or a label: a string of up to 32 printable characters.
std::string ReadText(std::string_view text, const char* what) {
  // The order matters for the last check: once the text is known to be printable ASCII, size()
  // counts characters as well as bytes.
  const std::optional<std::string> value = StringValue(text);
  if (!value)
    throw CommandError(kDataTypeError, std::string("the ") + what + " " + Quoted(text) +
                                           " is not a string in quotes");
  if (!IsPrintableText(*value))
    throw CommandError(kIllegalParameterValue,
                       std::string("the ") + what + " " + Quoted(text) +
                           " holds a character that is not printable text (space to '~')");
  if (value->size() > kMaxText)
    throw CommandError(kDataOutOfRange, std::string("the ") + what + " " + Quoted(text) + " has " +
                                            std::to_string(value->size()) +
                                            " characters, more than " + std::to_string(kMaxText));
  return *value;
}

std::string NeverSaved(int n) {
  return "setup " + std::to_string(n) + " was never saved; *SAV " + std::to_string(n) + " saves it";
}

}  // namespace

// Throws before anything changes when start-up failed or place n is empty. The caller must keep n
// within 0 to kSetupCount - 1, since it indexes the array unchecked here. A null scan leaves the
// scan settings as they are.
void RecallSetup(console::TMainForm& form, ScanSettings* scan, SetupStore& setups, int n) {
  RequireStarted(form);
  const std::optional<SavedSetup>& setup = setups.data().setups[n];
  if (!setup) throw CommandError(kIllegalParameterValue, NeverSaved(n));
  // A copy, so that the board writes below do not read through the reference into the store's
  // data.
  const Levels levels = setup->levels;
  if (scan != nullptr) *scan = setup->scan;
  // Every bank is written once with its read-back, then every clock line, as start-up does.
  std::array<std::uint8_t, board::kBankCount> all;
  all.fill(0xFF);
  OnBoard([&] {
    form.SetChannelLevels(all, levels.banks);
    // Saved levels hold a set bit for high, SetClockLines wants one for low, so the bits are
    // inverted and cut to three lines: clocksHigh 0x05 becomes 0x02.
    form.SetClockLines(0x07, static_cast<std::uint8_t>(~levels.clocksHigh & 0x07));
  });
}

namespace {

void SaveSetup(const Parameters& p, Context& c, std::string&) {
  const int n = ReadSetupNumber(p[0]);
  RequireStarted(c.instrument.form());
  // Levels and scan settings are taken before the store is opened for the change, so the callback
  // has only to put them in place.
  const Levels levels = PresentLevels(c.instrument.form());
  const ScanSettings scan = c.instrument.scan().settings;
  Store(c, [&](SetupData& data) {
    // The name belongs to the place: saving again keeps it.
    const std::string name = data.setups[n] ? data.setups[n]->name : std::string();
    data.setups[n] = SavedSetup{levels, name, scan};
  });
}

void Recall(const Parameters& p, Context& c, std::string&) {
  const int n = ReadSetupNumber(p[0]);
  // The scan settings can be replaced here because *RCL is a Level command: Execute has refused it
  // or ended the scan if one was running.
  RecallSetup(c.instrument.form(), &c.instrument.scan().settings, Setups(c), n);
}

void NameSetup(const Parameters& p, Context& c, std::string&) {
  const int n = ReadSetupNumber(p[0]);
  const std::string name = ReadText(p[1], "name");
  RequireStarted(c.instrument.form());
  // Checked up front so that the client gets an error for an empty place; the callback alone would
  // pass over it silently.
  if (!Setups(c).data().setups[n]) throw CommandError(kIllegalParameterValue, NeverSaved(n));
  Store(c, [&](SetupData& data) {
    // Another program may have deleted it meanwhile: a name alone is no setup.
    if (data.setups[n]) data.setups[n]->name = name;
  });
}

void SetupName(const Parameters& p, Context& c, std::string& answer) {
  const int n = ReadSetupNumber(p[0]);
  // A place that was never saved answers with the same empty string as one saved without a name;
  // the catalog tells them apart.
  const std::optional<SavedSetup>& setup = Held(c).setups[n];
  answer += QuotedString(setup ? setup->name : std::string());
}

// Lists number and name in pairs for the places in use: with setup 0 named idle and setup 3
// unnamed the answer is 0,"idle",3,"". With none in use it is a single empty string, so the query
// always answers something.
void SetupCatalog(const Parameters&, Context& c, std::string& answer) {
  const SetupData& data = Held(c);
  std::string list;
  for (int n = 0; n < kSetupCount; ++n) {
    if (!data.setups[n]) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(n) + "," + QuotedString(data.setups[n]->name);
  }
  answer += list.empty() ? std::string("\"\"") : list;
}

void DeleteSetup(const Parameters& p, Context& c, std::string&) {
  const int n = ReadSetupNumber(p[0]);
  RequireStarted(c.instrument.form());
  // Deleting an empty place is no error. The name is part of the setup and goes with it.
  Store(c, [&](SetupData& data) { data.setups[n].reset(); });
}

void SetLabels(const Parameters& p, Context& c, std::string&) {
  const std::string label = ReadText(p[0], "label");
  const std::vector<int> channels = ReadList(p[1], kChannelItems);
  RequireStarted(c.instrument.form());
  // One change covers the whole list, so the labels of all its channels are stored together.
  Store(c, [&](SetupData& data) {
    for (int channel : channels) data.labels[channel] = label;
  });
}

void QueryLabels(const Parameters& p, Context& c, std::string& answer) {
  const std::vector<int> channels = ReadList(p[0], kChannelItems);
  const SetupData& data = Held(c);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (i > 0) answer += ',';
    answer += QuotedString(data.labels[channels[i]]);
  }
}

// --- Exclusion groups --------------------------------------------------------------------------

int ReadGroupNumber(std::string_view text) {
  // Groups are numbered from 1 for the client but kept from index 0, so callers subtract one.
  return static_cast<int>(ReadWhole(text, "exclusion group", 1, kExclusionGroupCount));
}

void DefineGroup(const Parameters& p, Context& c, std::string&) {
  const int n = ReadGroupNumber(p[0]);
  std::vector<int> channels = ReadList(p[1], kChannelItems);
  // unique() removes only neighbours that are equal, so the list is sorted first: (@7,3,7) becomes
  // 3, 7. The size check comes afterwards so that a repeated channel does not count twice, and the
  // group is stored in ascending order.
  std::sort(channels.begin(), channels.end());
  channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
  if (channels.size() < static_cast<std::size_t>(kMinGroupChannels))
    throw CommandError(kIllegalParameterValue, "exclusion group " + std::to_string(n) + " needs " +
                                                   std::to_string(kMinGroupChannels) + " to " +
                                                   std::to_string(board::kChannelCount) +
                                                   " channels, not " +
                                                   std::to_string(channels.size()));
  RequireStarted(c.instrument.form());
  // An empty text means that the definition is accepted. It is judged against the levels present
  // now and before the store is changed, so a refused definition leaves the old group in place.
  const std::string refusal = DefinitionRefusal(n, channels, c.instrument.form().PresentBanks());
  if (!refusal.empty()) throw CommandError(kSettingsConflict, refusal);
  Store(c, [&](SetupData& data) { data.exclusions[n - 1] = channels; });
}

void GroupChannels(const Parameters& p, Context& c, std::string& answer) {
  // A group that was not defined is an empty list here, not an error. Group 1 is read from index
  // 0.
  answer += ListText(Held(c).exclusions[ReadGroupNumber(p[0]) - 1]);
}

void GroupCatalog(const Parameters&, Context& c, std::string& answer) {
  std::string list;
  for (int n = 0; n < kExclusionGroupCount; ++n) {
    if (Held(c).exclusions[n].empty()) continue;
    if (!list.empty()) list += ',';
    // The loop counts indexes, the client counts from 1.
    list += std::to_string(n + 1);
  }
  answer += list.empty() ? std::string("\"\"") : list;
}

void DeleteGroup(const Parameters& p, Context& c, std::string&) {
  const int n = ReadGroupNumber(p[0]);
  RequireStarted(c.instrument.form());
  // An empty list is what marks a group as undefined, so clearing deletes it.
  Store(c, [&](SetupData& data) { data.exclusions[n - 1].clear(); });
}

void DeleteAllGroups(const Parameters&, Context& c, std::string&) {
  RequireStarted(c.instrument.form());
  Store(c, [&](SetupData& data) {
    for (std::vector<int>& group : data.exclusions) group.clear();
  });
}

// --- The table --------------------------------------------------------------------------------

enum class Access {
  Free,     // runs whoever holds the lock
  Setting,  // reaches the board: refused while another client holds the lock
  Level,    // a Setting that changes outputs: refused while a scan runs, which the page ends
  Scanned,  // a Setting of the scan: refused while a scan runs
};

// The parameters text is more than documentation: Read counts its commas to learn how many
// parameters the command takes, and CommandSynopses prints it.
struct Definition {
  const char* header;      // in the standard's notation: long form, short form in capitals
  const char* parameters;  // as the manual shows them, separated by commas
  Access access;
  Handler run;
};

// Short names for the member pointers that the table's template handlers take; they must be
// constexpr to be template arguments.
constexpr auto kOper = &Status::operation;
constexpr auto kQues = &Status::questionable;
constexpr auto kEnable = &EventRegister::enable;
constexpr auto kPositive = &EventRegister::positive;
constexpr auto kNegative = &EventRegister::negative;
constexpr Access kFree = Access::Free;
constexpr Access kSetting = Access::Setting;
constexpr Access kLevel = Access::Level;
constexpr Access kScanned = Access::Scanned;

// One row here adds a command, since the lookup and the synopses are both built from this table.
// When several rows fit a header, the first wins. *TST? is a query and yet a Level command because
// it writes the banks; *RST is only a Setting because Reset makes its own check of the scan.
constexpr Definition kDefinitions[] = {
    {"*CLS", "", kFree, ClearStatus},
    {"*ESE", "0..255", kFree, SetEventEnable},
    {"*ESE?", "", kFree, EventEnable},
    {"*ESR?", "", kFree, EventStatus},
    {"*IDN?", "", kFree, Identify},
    {"*LRN?", "", kFree, Learn},
    {"*OPC", "", kFree, SetOperationComplete},
    {"*OPC?", "", kFree, OperationComplete},
    {"*OPT?", "", kFree, Options},
    {"*RCL", "0..9", kLevel, Recall},
    {"*RST", "", kSetting, Reset},
    {"*SAV", "0..9", kSetting, SaveSetup},
    {"*SRE", "0..255", kFree, SetServiceEnable},
    {"*SRE?", "", kFree, ServiceEnable},
    {"*STB?", "", kFree, StatusByte},
    {"*TRG", "", kSetting, ScanTrigger},
    {"*TST?", "", kLevel, SelfTest},
    {"*WAI", "", kFree, Wait},
    {"SYSTem:ERRor[:NEXT]?", "", kFree, NextError},
    {"SYSTem:ERRor:ALL?", "", kFree, AllErrors},
    {"SYSTem:ERRor:COUNt?", "", kFree, ErrorCount},
    {"SYSTem:VERSion?", "", kFree, Version},
    {"SYSTem:IDENtify", "0|1|OFF|ON", kFree, SetIdentify},
    {"SYSTem:IDENtify?", "", kFree, Identifying},
    {"SYSTem:LOCK:REQuest?", "", kFree, RequestLock},
    {"SYSTem:LOCK:RELease", "", kFree, ReleaseLock},
    {"SYSTem:LOCK:OWNer?", "", kFree, LockOwner},
    {"STATus:OPERation[:EVENt]?", "", kFree, TakeEvent<kOper>},
    {"STATus:OPERation:CONDition?", "", kFree, Condition<kOper>},
    {"STATus:OPERation:ENABle", "0..32767", kFree, SetMask<kOper, kEnable>},
    {"STATus:OPERation:ENABle?", "", kFree, Mask<kOper, kEnable>},
    {"STATus:OPERation:PTRansition", "0..32767", kFree, SetMask<kOper, kPositive>},
    {"STATus:OPERation:PTRansition?", "", kFree, Mask<kOper, kPositive>},
    {"STATus:OPERation:NTRansition", "0..32767", kFree, SetMask<kOper, kNegative>},
    {"STATus:OPERation:NTRansition?", "", kFree, Mask<kOper, kNegative>},
    {"STATus:QUEStionable[:EVENt]?", "", kFree, TakeEvent<kQues>},
    {"STATus:QUEStionable:CONDition?", "", kFree, Condition<kQues>},
    {"STATus:QUEStionable:ENABle", "0..32767", kFree, SetMask<kQues, kEnable>},
    {"STATus:QUEStionable:ENABle?", "", kFree, Mask<kQues, kEnable>},
    {"STATus:QUEStionable:PTRansition", "0..32767", kFree, SetMask<kQues, kPositive>},
    {"STATus:QUEStionable:PTRansition?", "", kFree, Mask<kQues, kPositive>},
    {"STATus:QUEStionable:NTRansition", "0..32767", kFree, SetMask<kQues, kNegative>},
    {"STATus:QUEStionable:NTRansition?", "", kFree, Mask<kQues, kNegative>},
    {"STATus:PRESet", "", kFree, Preset},
    {"CHANnel[:LEVel]", "0|1|OFF|ON,(@list)", kLevel, SetChannels},
    {"CHANnel[:LEVel]?", "(@list)", kFree, QueryChannels},
    {"BANK[:DATA]", "0..255,(@list)", kLevel, SetBanks},
    {"BANK[:DATA]?", "(@list)", kFree, QueryBanks},
    {"CLOCk[:LEVel]", "0|1|OFF|ON|LOW|HIGH,(@list)", kLevel, SetClocks},
    {"CLOCk[:LEVel]?", "(@list)", kFree, QueryClocks},
    {"CHANnel:LABel", "\"text\",(@list)", kSetting, SetLabels},
    {"CHANnel:LABel?", "(@list)", kFree, QueryLabels},
    {"MEMory:STATe:NAME", "0..9,\"text\"", kSetting, NameSetup},
    {"MEMory:STATe:NAME?", "0..9", kFree, SetupName},
    {"MEMory:STATe:CATalog?", "", kFree, SetupCatalog},
    {"MEMory:STATe:DELete", "0..9", kSetting, DeleteSetup},
    {"ROUTe:SCAN", "(@list)", kScanned, SetScanList},
    {"ROUTe:SCAN?", "", kFree, ScanList},
    {"ROUTe:SCAN:SIZE?", "", kFree, ScanSize},
    {"ROUTe:CHANnel:DELay", "0.001..3600,(@list)", kScanned, SetDwell},
    {"ROUTe:CHANnel:DELay?", "(@list)", kFree, Dwell},
    {"TRIGger:SOURce", "IMMediate|BUS|TIMer", kScanned, SetTriggerSource},
    {"TRIGger:SOURce?", "", kFree, TriggerSourceQuery},
    {"TRIGger:TIMer", "0.001..86400", kScanned, SetTriggerTimer},
    {"TRIGger:TIMer?", "", kFree, TriggerTimer},
    {"TRIGger:COUNt", "1..1000000|INFinity", kScanned, SetTriggerCount},
    {"TRIGger:COUNt?", "", kFree, TriggerCount},
    {"INITiate[:IMMediate]", "", kSetting, Initiate},
    {"ABORt", "", kSetting, Abort},
    {"ROUTe:EXCLusion:DEFine", "1..32,(@list)", kSetting, DefineGroup},
    {"ROUTe:EXCLusion:DEFine?", "1..32", kFree, GroupChannels},
    {"ROUTe:EXCLusion:CATalog?", "", kFree, GroupCatalog},
    {"ROUTe:EXCLusion:DELete", "1..32", kSetting, DeleteGroup},
    {"ROUTe:EXCLusion:DELete:ALL", "", kSetting, DeleteAllGroups},
};

struct Node {
  std::string name;  // long form; the capitals are the short form
  bool optional = false;
};

// A definition read once: its nodes, whether it is a query, how many parameters it takes.
struct Entry {
  // Points into kDefinitions, which lasts as long as the program.
  const Definition* definition = nullptr;
  std::vector<Node> nodes;
  bool common = false;
  bool query = false;
  int parameters = 0;
};

// Splits a pattern into nodes. "SYSTem:ERRor[:NEXT]?" loses its '?' and becomes a query with the
// nodes SYSTem, ERRor and an optional NEXT. The '*' of a common command stays in its node's name.
Entry Read(const Definition& definition) {
  Entry entry;
  entry.definition = &definition;
  std::string_view header = definition.header;
  if (header.back() == '?') {
    entry.query = true;
    header.remove_suffix(1);
  }
  entry.common = header.front() == '*';
  while (!header.empty()) {
    Node node;
    if (header.front() == '[') {
      // Each '[' in the table needs its ']', since the position found here decides how much of the
      // header is used up.
      const std::size_t close = header.find(']');
      node.name = header.substr(1, close - 1);
      node.optional = true;
      header.remove_prefix(close + 1);
    } else {
      const std::size_t end = header.find_first_of(":[");
      node.name = header.substr(0, end);
      header.remove_prefix(end == std::string_view::npos ? header.size() : end);
    }
    // An optional node is cut out with its colon, as ":NEXT", and the name must not contain it.
    std::erase(node.name, ':');
    if (!node.name.empty()) entry.nodes.push_back(node);
    if (!header.empty() && header.front() == ':') header.remove_prefix(1);
  }
  const std::string_view parameters = definition.parameters;
  if (!parameters.empty()) {
    entry.parameters = 1;
    // Only commas outside parentheses separate parameters: "0..255,(@list)" counts two, and a
    // comma inside a list would not add one.
    int depth = 0;
    for (char c : parameters) {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == ',' && depth == 0) ++entry.parameters;
    }
  }
  return entry;
}

const std::vector<Entry>& Table() {
  // Built on the first call and not changed afterwards, so the pointers Find returns and the names
  // the header path keeps stay valid.
  static const std::vector<Entry> table = [] {
    std::vector<Entry> entries;
    for (const Definition& definition : kDefinitions) entries.push_back(Read(definition));
    return entries;
  }();
  return table;
}

// Whether the header, read from the path's nodes, names the entry: the entry's first nodes are
// the path's, the header's mnemonics its remaining ones, where optional nodes may be left out.
bool Matches(const Entry& entry, const Command& command, std::span<const std::string_view> path) {
  if (entry.common != command.common || entry.query != command.query) return false;
  if (entry.nodes.size() < path.size()) return false;
  // The path's names were taken from this table, so they are compared as whole names and not as
  // abbreviations. With the path SYSTem, ERRor the header COUNt? is then matched against the third
  // node alone.
  for (std::size_t i = 0; i < path.size(); ++i)
    if (entry.nodes[i].name != path[i]) return false;
  std::size_t at = 0;
  for (std::size_t i = path.size(); i < entry.nodes.size(); ++i) {
    const Node& node = entry.nodes[i];
    // A mnemonic is used up by the first node it fits. An optional node it does not fit is
    // skipped, while a required one ends the match.
    if (at < command.mnemonics.size() && MatchesMnemonic(command.mnemonics[at], node.name)) {
      ++at;
    } else if (!node.optional) {
      return false;
    }
  }
  // Mnemonics left over mean that the header goes deeper than this entry.
  return at == command.mnemonics.size();
}

const Entry* Find(const Command& command, std::span<const std::string_view> path) {
  for (const Entry& entry : Table())
    if (Matches(entry, command, path)) return &entry;
  return nullptr;
}

std::string ParameterCount(const Command& command, int takes) {
  return Quoted(command.header) + " takes " + std::to_string(takes) + " parameter" +
         (takes == 1 ? "" : "s") + ", not " + std::to_string(command.parameters.size());
}

}  // namespace

// Checks run from the header to the parameter count, the lock and the scan; the parameters' values
// are read last, by the handler. A client that lacks the lock therefore hears of that before a bad
// value.
void Execute(const Command& command, HeaderPath& path, Context& context, std::string& answer) {
  const bool atPath = !command.common && !command.rooted && !path.nodes.empty();
  const Entry* found = atPath ? Find(command, path.nodes) : nullptr;
  // A header not found below the path is tried from the root, so a full header also works after
  // another command.
  if (found == nullptr) found = Find(command, {});
  if (found == nullptr)
    throw CommandError(
        kUndefinedHeader,
        atPath ? Quoted(command.header) + " after " + Quoted(path.after) : Quoted(command.header));
  // Common commands leave the path alone, so one may stand between two related headers. The path
  // is set before the checks below, so the next header is read from it even when this command is
  // refused.
  if (!command.common) {
    path.nodes.clear();
    // The last node is left out because the next header takes its place: after SYSTem:ERRor:COUNt?
    // the path is SYSTem, ERRor, and ALL? finds SYSTem:ERRor:ALL?. Optional nodes count even when
    // the client left them out.
    for (std::size_t i = 0; i + 1 < found->nodes.size(); ++i)
      path.nodes.push_back(found->nodes[i].name);
    path.after.assign(command.header);
  }
  // The number must be exact; no command here has optional parameters.
  const int given = static_cast<int>(command.parameters.size());
  if (given > found->parameters)
    throw CommandError(kParameterNotAllowed, ParameterCount(command, found->parameters));
  if (given < found->parameters)
    throw CommandError(kMissingParameter, ParameterCount(command, found->parameters));
  const Lock& lock = context.instrument.lock();
  const Access access = found->definition->access;
  // Free commands skip the lock, which is how another client can still query levels or ask for the
  // lock itself.
  if (access != Access::Free && lock.refuses(context.client))
    throw CommandError(kCommandProtected, LockedBy(lock));
  Scan& scan = context.instrument.scan();
  if (access == Access::Level && scan.running()) {
    // RefuseDuringScan must not return, or a remote client's command would go on to end the scan.
    // The refusal holds for the client that started the scan too; only the front panel passes.
    if (!context.frontPanel) RefuseDuringScan(context);
    scan.endByOperator();  // the operator at the page always wins
  }
  // Changes to the scan's own settings are refused to the front panel as well, and the scan goes
  // on.
  if (access == Access::Scanned && scan.running()) RefuseDuringScan(context);
  found->definition->run(command.parameters, context, answer);
}

// One line per table row, in table order: the header, then a space and the parameters if there are
// some, as in "BANK[:DATA]? (@list)" or plain "*CLS".
std::vector<std::string> CommandSynopses() {
  std::vector<std::string> synopses;
  for (const Definition& definition : kDefinitions) {
    std::string synopsis = definition.header;
    if (*definition.parameters != '\0') synopsis += std::string(" ") + definition.parameters;
    synopses.push_back(synopsis);
  }
  return synopses;
}

}  // namespace remote
