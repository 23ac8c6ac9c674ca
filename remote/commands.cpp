/*
 * Finds the table entry for a parsed SCPI command, checks the parameter count and runs the entry's
 * handler on the instrument. Setting handlers parse their parameters first, then check that
 * start-up finished, and only then call the form, so a bad parameter writes nothing. Query
 * handlers append their values to the answer. Failures found here leave as CommandError, and
 * OnBoard turns whatever a board operation throws into one too.
 */
#include "remote/commands.h"

#include <array>
#include <cstdint>
#include <exception>
#include <vector>

#include "karven/version.h"
#include "remote/channel_list.h"
#include "remote/numbers.h"
#include "remote/text.h"

namespace remote {
namespace {

using console::kBanks;

// The number is the highest index allowed, not the count, hence the - 1.
constexpr ListItems kChannelItems = {"channel", console::kChannels - 1};
constexpr ListItems kBankItems = {"bank", console::kBanks - 1};
constexpr ListItems kClockItems = {"clock line", console::kClockLines - 1};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A level: 0, 1, OFF, ON, and for clock lines LOW and HIGH.
int Level(std::string_view text, bool lowHigh) {
  const char* allowed = lowHigh ? "0, 1, OFF, ON, LOW or HIGH" : "0, 1, OFF or ON";
  // Catches swapped parameters, such as a channel list where the level belongs.
  if (IsChannelList(text))
    throw CommandError(kDataTypeError, "a level (" + std::string(allowed) + ") was expected");
  // front() needs a text of at least one character. A leading letter settles that this is meant as
  // a word, so a wrong word gives -224, while other text that is no number gives -104 below.
  if (IsLetter(text.front())) {
    if (EqualsIgnoringCase(text, "ON") || (lowHigh && EqualsIgnoringCase(text, "HIGH"))) return 1;
    if (EqualsIgnoringCase(text, "OFF") || (lowHigh && EqualsIgnoringCase(text, "LOW"))) return 0;
    throw CommandError(kIllegalParameterValue, "the level " + Quoted(text) + " is not " + allowed);
  }
  // The kind picks the error code: no number gives -104, a fraction gives -224 rather than being
  // rounded, and a number too large gives -222, the same as a whole number such as 2 that fails
  // the check after the switch.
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

std::uint8_t BankData(std::string_view text) {
  // A word is a wrong type here (-104), unlike in Level, since bank data has no named values. As
  // there, the text must not be empty.
  if (IsChannelList(text) || IsLetter(text.front()))
    throw CommandError(kDataTypeError, "the bank data " + Quoted(text) + " is not a number");
  const Number number = ParseNumber(text);
  switch (number.kind) {
    case Number::Kind::NotNumber:
      throw CommandError(kDataTypeError, "the bank data " + Quoted(text) + " is not a number");
    case Number::Kind::Fraction:
      throw CommandError(kIllegalParameterValue,
                         "the bank data " + Quoted(text) + " is not a whole number");
    case Number::Kind::TooLarge:
      throw CommandError(kDataOutOfRange, "bank data " + Excerpt(text) + " is outside 0 to 255");
    case Number::Kind::Whole: break;
  }
  if (number.value < 0 || number.value > 255)
    throw CommandError(kDataOutOfRange,
                       "bank data " + std::to_string(number.value) + " is outside 0 to 255");
  // The check above keeps the value within 0 to 255, so the cast loses nothing.
  return static_cast<std::uint8_t>(number.value);
}

// After a failed start-up nothing may reach the board.
void RequireStarted(const console::TMainForm& form) {
  if (form.started()) return;
  throw CommandError(kHardwareMissing, form.startupFailure().empty()
                                           ? std::string("start-up did not finish")
                                           : form.startupFailure());
}

// Runs a board operation; its failure becomes -240 with the error box's text.
template <typename Operation>
void OnBoard(Operation&& operation) {
  try {
    operation();
  } catch (...) {
    // current_exception() has to be called inside the handler, while the exception is still being
    // handled. The original type is lost to callers, who see just the code and the text.
    throw CommandError(kHardwareError, ui::FailureText(std::current_exception()));
  }
}

// Writes one value per entry, in the order of entries, with commas between them; an empty vector
// adds nothing. valueOf must return a number, as to_string takes no text.
void AppendList(std::string& answer, const std::vector<int>& entries, auto&& valueOf) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) answer += ',';
    answer += std::to_string(valueOf(entries[i]));
  }
}

using Parameters = std::vector<std::string_view>;

void Identify(const Parameters&, Instrument& in, std::string& answer) {
  answer += "KARVEN,PCI-DIO24D/H," + in.serial + "," + KARVEN_VERSION;
}

void Reset(const Parameters&, Instrument& in, std::string&) {
  RequireStarted(in.form);
  OnBoard([&] { in.form.ResetLevels(); });
}

void ClearStatus(const Parameters&, Instrument& in, std::string&) { in.errors.clear(); }
void OperationComplete(const Parameters&, Instrument&, std::string& answer) { answer += '1'; }
void Wait(const Parameters&, Instrument&, std::string&) {}
void NextError(const Parameters&, Instrument& in, std::string& answer) {
  answer += in.errors.next();
}
void ErrorCount(const Parameters&, Instrument& in, std::string& answer) {
  answer += std::to_string(in.errors.count());
}
void Version(const Parameters&, Instrument&, std::string& answer) { answer += "1999.0"; }

void SetChannels(const Parameters& p, Instrument& in, std::string&) {
  const int level = Level(p[0], false);
  const std::vector<int> channels = ParseChannelList(p[1], kChannelItems);
  // Comes after both parameters are parsed, so a bad level or list is reported ahead of -241.
  RequireStarted(in.form);
  std::array<std::uint8_t, kBanks> mask{};
  std::array<std::uint8_t, kBanks> levels{};
  // Channel 13 is bit 5 of bank 1: 13 / 8 is 1, and 1 << 13 % 8 is 0x20 because % binds tighter
  // than <<. A channel listed twice sets the same bit again.
  for (int channel : channels) mask[channel / 8] |= static_cast<std::uint8_t>(1 << channel % 8);
  // Banks outside the list get levels too; the mask alone carries which channels were named.
  if (level != 0) levels.fill(0xFF);
  OnBoard([&] { in.form.SetChannelLevels(mask, levels); });
}

void QueryChannels(const Parameters& p, Instrument& in, std::string& answer) {
  const std::vector<int> channels = ParseChannelList(p[0], kChannelItems);
  // Queries do not call RequireStarted, so a failed start-up does not by itself raise -241 here.
  AppendList(answer, channels, [&](int channel) { return in.form.ChannelLevel(channel); });
}

void SetBanks(const Parameters& p, Instrument& in, std::string&) {
  const std::uint8_t data = BankData(p[0]);
  const std::vector<int> banks = ParseChannelList(p[1], kBankItems);
  RequireStarted(in.form);
  std::array<std::uint8_t, kBanks> mask{};
  std::array<std::uint8_t, kBanks> levels{};
  // Selects all eight channels of a bank. For 15,(@0,2), mask[0] and mask[2] become 0xFF and each
  // element of levels becomes 15.
  for (int bank : banks) mask[bank] = 0xFF;
  levels.fill(data);
  OnBoard([&] { in.form.SetChannelLevels(mask, levels); });
}

void QueryBanks(const Parameters& p, Instrument& in, std::string& answer) {
  const std::vector<int> banks = ParseChannelList(p[0], kBankItems);
  AppendList(answer, banks, [&](int bank) { return in.form.BankLevels(bank); });
}

void SetClocks(const Parameters& p, Instrument& in, std::string&) {
  const int level = Level(p[0], true);
  const std::vector<int> lines = ParseChannelList(p[1], kClockItems);
  RequireStarted(in.form);
  std::uint8_t mask = 0;
  for (int line : lines) mask |= static_cast<std::uint8_t>(1 << line);
  OnBoard([&] { in.form.SetClockLines(mask, level == 0 ? 0x07 : 0x00); });
}

void QueryClocks(const Parameters& p, Instrument& in, std::string& answer) {
  const std::vector<int> lines = ParseChannelList(p[0], kClockItems);
  AppendList(answer, lines, [&](int line) { return in.form.ClockLevel(line); });
}

struct Node {
  const char* name;  // long form; the capitals are the short form
  bool optional;
};

struct Entry {
  // Elements past nodeCount hold a null name, so the count must match the names written in the
  // table.
  std::array<Node, 3> nodes;
  int nodeCount;
  bool query;
  // The exact number taken; run may index its parameters up to this number and no further.
  int parameters;
  void (*run)(const Parameters&, Instrument&, std::string&);
};

// A setting and its query share their names and differ in the query flag, so they are separate
// entries with their own parameter counts.
constexpr Entry kTable[] = {
    {{{{"*IDN", false}}}, 1, true, 0, Identify},
    {{{{"*RST", false}}}, 1, false, 0, Reset},
    {{{{"*CLS", false}}}, 1, false, 0, ClearStatus},
    {{{{"*OPC", false}}}, 1, true, 0, OperationComplete},
    {{{{"*WAI", false}}}, 1, false, 0, Wait},
    {{{{"SYSTem", false}, {"ERRor", false}, {"NEXT", true}}}, 3, true, 0, NextError},
    {{{{"SYSTem", false}, {"ERRor", false}, {"COUNt", false}}}, 3, true, 0, ErrorCount},
    {{{{"SYSTem", false}, {"VERSion", false}}}, 2, true, 0, Version},
    {{{{"CHANnel", false}, {"LEVel", true}}}, 2, false, 2, SetChannels},
    {{{{"CHANnel", false}, {"LEVel", true}}}, 2, true, 1, QueryChannels},
    {{{{"BANK", false}, {"DATA", true}}}, 2, false, 2, SetBanks},
    {{{{"BANK", false}, {"DATA", true}}}, 2, true, 1, QueryBanks},
    {{{{"CLOCk", false}, {"LEVel", true}}}, 2, false, 2, SetClocks},
    {{{{"CLOCk", false}, {"LEVel", true}}}, 2, true, 1, QueryClocks},
};

// Walks the entry's nodes, with at as the next mnemonic to consume; an optional node that does not
// match is skipped without consuming one. SYST:ERR? ends at 2 of 2 and matches the NEXT entry.
// SYST:ERR:COUN? skips NEXT with at still 2 of 3, fails the last comparison, and the search goes
// on to the COUNt entry.
bool Matches(const Entry& entry, const Command& command) {
  std::size_t at = 0;
  for (int n = 0; n < entry.nodeCount; ++n) {
    const Node& node = entry.nodes[n];
    if (at < command.mnemonics.size() && MatchesMnemonic(command.mnemonics[at], node.name)) {
      ++at;
    } else if (!node.optional) {
      return false;
    }
  }
  return at == command.mnemonics.size();
}

}  // namespace

void Execute(const Command& command, Instrument& instrument, std::string& answer) {
  const Entry* found = nullptr;
  for (const Entry& entry : kTable) {
    // The query flag is compared as well, so a form the table lacks, such as *RST?, ends as an
    // undefined header.
    if (entry.query == command.query && Matches(entry, command)) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) throw CommandError(kUndefinedHeader, Quoted(command.header));
  const int given = static_cast<int>(command.parameters.size());
  // Both count checks must come before run, whose handlers read p[0] and p[1] unchecked.
  if (given > found->parameters)
    throw CommandError(kParameterNotAllowed, Quoted(command.header) + " takes " +
                                                 std::to_string(found->parameters) + " parameter" +
                                                 (found->parameters == 1 ? "" : "s") + ", not " +
                                                 std::to_string(given));
  if (given < found->parameters)
    throw CommandError(kMissingParameter, Quoted(command.header) + " takes " +
                                              std::to_string(found->parameters) + " parameter" +
                                              (found->parameters == 1 ? "" : "s") + ", not " +
                                              std::to_string(given));
  found->run(command.parameters, instrument, answer);
}

}  // namespace remote
