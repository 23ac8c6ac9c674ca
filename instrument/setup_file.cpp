/*
 * Turns SetupData into the text of a setups file and back. SetupFileText writes the lines, with
 * LearnText for a setup's levels and ListText for lists of numbers. ReadSetupFile goes through
 * them in turn, and Word, ReadQuoted and ReadLearnText take the pieces of a line apart. Both
 * directions must change together: what the writer leaves out, the reader takes as the default.
 * Errors of the list and scan parsers leave as SetupFileError, so the caller learns the line.
 */
#include "instrument/setup_file.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "instrument/channel_list.h"
#include "instrument/error_queue.h"
#include "instrument/numbers.h"
#include "instrument/text.h"

namespace remote {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number of up to three digits, as the file writes it (no sign, no leading zeros).
std::optional<int> SmallNumber(std::string_view text) {
  // Three digits cannot overflow an int, so the loop needs no test for it. "0" passes while "" and
  // "007" do not, which leaves one spelling for each number. Callers still check the range, as 999
  // passes here.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Splits off the first word of rest, up to a space.
std::string_view Word(std::string_view& rest) {
  // Without a space, find gives npos: the word is then all of rest, and rest becomes empty. One
  // space is removed; a second one stays at the front of rest.
  const std::size_t space = rest.find(' ');
  const std::string_view word = rest.substr(0, space);
  rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
  return word;
}

// Splits off a quoted string at the start of rest, and the space after it.
std::string ReadQuoted(std::string_view& rest, int line, const char* what,
                       std::size_t most = kMaxText) {
  if (rest.empty() || rest.front() != '"')
    throw SetupFileError(line, std::string("the ") + what + " is not in double quotes");
  std::size_t at = 1;
  while (true) {
    const std::size_t quote = rest.find('"', at);
    if (quote == std::string_view::npos)
      throw SetupFileError(line, std::string("the ") + what + " has no closing quote");
    // Two quotes in a row stand for one inside the text, so the search goes on behind the pair. In
    // "a""b" the quotes at 2 and 3 are skipped and the one at 5 closes the string.
    if (quote + 1 < rest.size() && rest[quote + 1] == '"') {
      at = quote + 2;
      continue;
    }
    // The quote found has no partner and those before it were skipped in pairs, so this piece is a
    // complete string and StringValue returns a value. That is why it is used below without a
    // test.
    std::optional<std::string> value = StringValue(rest.substr(0, quote + 1));
    rest.remove_prefix(quote + 1);
    // The limit counts the text after doubled quotes have become one: a name of 32 quotes fits,
    // although it takes 66 characters in the file.
    if (value->size() > most)
      throw SetupFileError(line, std::string("the ") + what + " is longer than " +
                                     std::to_string(most) + " characters");
    return *value;
  }
}

// Reads a setup's *LRN? line: every bank and every clock line set exactly once, and the scan
// settings that are not *RST's.
Levels ReadLearnText(std::string_view text, int line, ScanSettings& scan) {
  Levels levels;
  // The starting levels (banks 0, clock lines high) look like real settings, so these flags record
  // what the line has set.
  std::array<bool, board::kBankCount> bankSet{};
  std::array<bool, board::kClockLineCount> lineSet{};
  while (true) {
    const std::size_t semicolon = text.find(';');
    // Without a semicolon this is the rest of the line, and the loop ends after it. Word then
    // leaves the arguments in command: "BANK 223,(@1)" becomes "BANK" and "223,(@1)".
    std::string_view command = text.substr(0, semicolon);
    const std::string_view header = Word(command);
    const bool bank = header == "BANK";
    bool scanCommand = false;
    // BANK and CLOC are handled below and never offered to ReadScanCommand. A true result means
    // the command is dealt with, and the loop goes on to the next one.
    try {
      scanCommand = !bank && header != "CLOC" && ReadScanCommand(header, command, scan);
    } catch (const std::invalid_argument& error) {
      throw SetupFileError(line, error.what());
    }
    if (scanCommand) {
      if (semicolon == std::string_view::npos) break;
      text.remove_prefix(semicolon + 1);
      continue;
    }
    if (!bank && header != "CLOC")
      throw SetupFileError(line, "'" + Excerpt(header) + "' is neither BANK nor CLOC");
    // The first comma ends the value; later ones belong to the list, as in "255,(@0,2:23)".
    const std::size_t comma = command.find(',');
    if (comma == std::string_view::npos)
      throw SetupFileError(line, std::string(header) + " has no list");
    const std::optional<int> value = SmallNumber(command.substr(0, comma));
    // SmallNumber lets 256 to 999 through, so the range is tested here. The cast to one byte
    // further down relies on it.
    if (!value || *value > (bank ? 255 : 1))
      throw SetupFileError(line, std::string(header) + "'s value '" +
                                     Excerpt(command.substr(0, comma)) + "' is outside 0 to " +
                                     (bank ? "255" : "1"));
    std::vector<int> entries;
    const ListItems items = bank ? ListItems{"bank", board::kBankCount - 1}
                                 : ListItems{"clock line", board::kClockLineCount - 1};
    // SetupStore sets a file aside when it catches SetupFileError, so a bad list has to be raised
    // as that type.
    try {
      entries = ParseChannelList(command.substr(comma + 1), items);
    } catch (const CommandError& error) {
      throw SetupFileError(line, error.what());
    }
    for (int entry : entries) {
      // An entry named again is refused even when the value is the same: "BANK 255,(@0:3);BANK
      // 255,(@3)" fails at bank 3.
      bool& set = bank ? bankSet[entry] : lineSet[entry];
      if (set)
        throw SetupFileError(
            line, std::string(items.name) + " " + std::to_string(entry) + " is set twice");
      set = true;
      if (bank) {
        levels.banks[entry] = static_cast<std::uint8_t>(*value);
      } else if (*value == 0) {
        levels.clocksHigh &= static_cast<std::uint8_t>(~(1 << entry));
      }
    }
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  // A bank or clock line left out would otherwise come back at its starting level, which nobody
  // saved.
  for (int b = 0; b < board::kBankCount; ++b)
    if (!bankSet[b]) throw SetupFileError(line, "bank " + std::to_string(b) + " is not set");
  for (int l = 0; l < board::kClockLineCount; ++l)
    if (!lineSet[l]) throw SetupFileError(line, "clock line " + std::to_string(l) + " is not set");
  return levels;
}

}  // namespace

std::string ListText(const std::vector<int>& entries) {
  std::string text = "(@";
  // Each pass writes one run of consecutive numbers. For 3,12,20,21,22,23 the third pass starts at
  // index 2, moves end to 5 and writes 20:23. A lone entry leaves end at i and gets no colon.
  // Nothing is sorted.
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t end = i;
    while (end + 1 < entries.size() && entries[end + 1] == entries[end] + 1) ++end;
    if (i > 0) text += ',';
    text += std::to_string(entries[i]);
    if (end > i) text += ':' + std::to_string(entries[end]);
    i = end + 1;
  }
  return text + ')';
}

std::string LearnText(const Levels& levels, const ScanSettings& scan) {
  std::string text;
  // Writes one command for each distinct value, in order of first appearance. If bank 1 is 223 and
  // the others are 255, the pass for bank 0 takes 0 and 2 to 23, and the pass for bank 1 takes
  // what is left. taken keeps each entry to a single list, which ReadLearnText demands.
  auto group = [&](const char* header, int count, auto&& valueOf) {
    std::vector<bool> taken(count, false);
    for (int first = 0; first < count; ++first) {
      if (taken[first]) continue;
      std::vector<int> same;
      for (int n = first; n < count; ++n)
        if (!taken[n] && valueOf(n) == valueOf(first)) {
          same.push_back(n);
          taken[n] = true;
        }
      if (!text.empty()) text += ';';
      text += std::string(header) + " " + std::to_string(valueOf(first)) + "," + ListText(same);
    }
  };
  group("BANK", board::kBankCount, [&](int bank) { return static_cast<int>(levels.banks[bank]); });
  // The bit of each line becomes 0 or 1: 0x05 is written as CLOC 1,(@0,2);CLOC 0,(@1).
  group("CLOC", board::kClockLineCount, [&](int line) { return (levels.clocksHigh >> line) & 1; });
  text += ";" + ScanLearnText(scan);
  return text;
}

// StringValue undoes the doubling, so a text with quotes survives the file: say "hi" is written as
// "say ""hi""".
std::string QuotedString(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::optional<std::string> StringValue(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const char quote = text.front();
  // The string must close with the quote that opened it. The other kind is an ordinary character
  // inside: 'a"b' holds a"b.
  if ((quote != '"' && quote != '\'') || text.back() != quote) return std::nullopt;
  std::string value;
  // The bounds leave out both outer quotes. The closing one cannot serve as the second of a pair,
  // so "a"" is refused: at i = 2, i + 2 reaches the size of 4. Of a proper pair, one quote is
  // kept.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == quote) {
      // Inside, a quote stands only doubled.
      if (i + 2 >= text.size() || text[i + 1] != quote) return std::nullopt;
      ++i;
    }
    value += text[i];
  }
  return value;
}

bool IsPrintableText(std::string_view text) {
  // Bytes above 127 fail either way: they are negative where char is signed and above '~' where it
  // is not.
  for (char c : text)
    if (c < ' ' || c > '~') return false;
  return true;
}

std::string SetupFileText(const SetupData& data) {
  // One LAN setting off its default is enough for version 2, since ReadSetupFile accepts their
  // lines from that version on.
  const bool lan = !data.description.empty() || !data.taken.empty() || !data.announce;
  std::string text =
      std::string(kSetupFileHeader) + " " + std::to_string(lan ? kSetupFileVersion : 1) + "\n";
  for (int n = 0; n < kSetupCount; ++n)
    if (const auto& setup = data.setups[n])
      text += "setup " + std::to_string(n) + " " + QuotedString(setup->name) + " " +
              LearnText(setup->levels, setup->scan) + "\n";
  // An empty label means none and gets no line; ReadSetupFile refuses a label line with empty
  // text.
  for (int channel = 0; channel < board::kChannelCount; ++channel)
    if (!data.labels[channel].empty())
      text += "label " + std::to_string(channel) + " " + QuotedString(data.labels[channel]) + "\n";
  // Groups count from 1 in the file and from 0 in the array.
  for (int n = 0; n < kExclusionGroupCount; ++n)
    if (!data.exclusions[n].empty())
      text += "exclusion " + std::to_string(n + 1) + " " + ListText(data.exclusions[n]) + "\n";
  if (!data.description.empty()) text += "description " + QuotedString(data.description) + "\n";
  if (!data.taken.empty()) text += "taken " + QuotedString(data.taken) + "\n";
  if (!data.announce) text += "announce off\n";
  return text;
}

SetupData ReadSetupFile(std::string_view text) {
  // Filled locally and returned after the last line has been read, so an error never hands the
  // caller half a file.
  SetupData data;
  std::array<bool, kSetupCount> setupSeen{};
  std::array<bool, board::kChannelCount> labelSeen{};
  std::array<bool, kExclusionGroupCount> groupSeen{};
  int line = 0;
  bool versionRead = false;
  int version = 0;
  bool descriptionSeen = false;
  bool announceSeen = false;
  bool takenSeen = false;
  while (!text.empty()) {
    ++line;
    const std::size_t end = text.find('\n');
    // A last line without LF is refused even if it would parse, since its end may be missing.
    if (end == std::string_view::npos)
      throw SetupFileError(line, "the line does not end: the file is cut short");
    std::string_view rest = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    for (std::size_t i = 0; i < rest.size(); ++i)
      if (rest[i] < ' ' || rest[i] > '~')
        throw SetupFileError(line, "character " + std::to_string(i + 1) + " is not text (byte " +
                                       std::to_string(static_cast<unsigned char>(rest[i])) + ")");
    // This comes before the test for blank lines, so the header must be on the very first line.
    if (!versionRead) {
      const std::string header = std::string(kSetupFileHeader) + " ";
      if (rest.substr(0, header.size()) != header)
        throw SetupFileError(line, "the file does not start with '" + header + "<version>'");
      const std::string_view versionText = rest.substr(header.size());
      if (versionText != "1" && versionText != std::to_string(kSetupFileVersion))
        throw SetupFileError(line, "version '" + Excerpt(versionText) +
                                       "' is not one this KARVEN reads (1 to " +
                                       std::to_string(kSetupFileVersion) + ")");
      // Taking the first character works because both accepted versions have one digit.
      version = versionText[0] - '0';
      versionRead = true;
      continue;
    }
    if (rest.empty()) continue;
    const std::string_view kind = Word(rest);
    // In a version 1 file the LAN words fall through to the last branch and are refused as
    // unknown.
    if (version >= 2 && kind == "description") {
      if (descriptionSeen) throw SetupFileError(line, "the description is there twice");
      descriptionSeen = true;
      const std::string description = ReadQuoted(rest, line, "description", kMaxDescription);
      if (!rest.empty()) throw SetupFileError(line, "text follows the description's closing quote");
      if (description.empty()) throw SetupFileError(line, "the description is empty");
      data.description = description;
      continue;
    }
    if (version >= 2 && kind == "taken") {
      if (takenSeen) throw SetupFileError(line, "the name taken is there twice");
      takenSeen = true;
      const std::string taken = ReadQuoted(rest, line, "name taken", kMaxDescription);
      if (!rest.empty()) throw SetupFileError(line, "text follows the name taken's closing quote");
      if (taken.empty()) throw SetupFileError(line, "the name taken is empty");
      data.taken = taken;
      continue;
    }
    if (version >= 2 && kind == "announce") {
      if (announceSeen) throw SetupFileError(line, "'announce' is there twice");
      announceSeen = true;
      if (rest != "off") throw SetupFileError(line, "'announce' is followed by other than 'off'");
      data.announce = false;
      continue;
    }
    // The number is judged inside each branch, so an unknown word is reported as such and not as a
    // bad number.
    const std::string_view numberText = Word(rest);
    const std::optional<int> number = SmallNumber(numberText);
    if (kind == "setup") {
      if (!number || *number >= kSetupCount)
        throw SetupFileError(line, "setup '" + Excerpt(numberText) + "' is outside 0 to " +
                                       std::to_string(kSetupCount - 1));
      if (setupSeen[*number])
        throw SetupFileError(line, "setup " + std::to_string(*number) + " is there twice");
      setupSeen[*number] = true;
      SavedSetup setup;
      setup.name = ReadQuoted(rest, line, "name");
      if (rest.empty() || rest.front() != ' ')
        throw SetupFileError(line, "the name is not followed by a space and the setup");
      // ReadQuoted stops right behind the closing quote, so the space is removed here;
      // ReadLearnText expects the first header at the front.
      rest.remove_prefix(1);
      setup.levels = ReadLearnText(rest, line, setup.scan);
      data.setups[*number] = setup;
    } else if (kind == "label") {
      if (!number || *number >= board::kChannelCount)
        throw SetupFileError(line, "channel '" + Excerpt(numberText) + "' is outside 0 to " +
                                       std::to_string(board::kChannelCount - 1));
      if (labelSeen[*number])
        throw SetupFileError(line, "channel " + std::to_string(*number) + " is labelled twice");
      labelSeen[*number] = true;
      const std::string label = ReadQuoted(rest, line, "label");
      if (!rest.empty()) throw SetupFileError(line, "text follows the label's closing quote");
      if (label.empty()) throw SetupFileError(line, "the label is empty");
      data.labels[*number] = label;
    } else if (kind == "exclusion") {
      if (!number || *number < 1 || *number > kExclusionGroupCount)
        throw SetupFileError(line, "exclusion group '" + Excerpt(numberText) +
                                       "' is outside 1 to " + std::to_string(kExclusionGroupCount));
      if (groupSeen[*number - 1])
        throw SetupFileError(line,
                             "exclusion group " + std::to_string(*number) + " is there twice");
      groupSeen[*number - 1] = true;
      std::vector<int> channels;
      try {
        channels = ParseChannelList(rest, {"channel", board::kChannelCount - 1});
      } catch (const CommandError& error) {
        throw SetupFileError(line, error.what());
      }
      // Equal neighbours fail too, so this also keeps a channel from standing twice in a group.
      for (std::size_t i = 1; i < channels.size(); ++i)
        if (channels[i] <= channels[i - 1])
          throw SetupFileError(line, "the channels of exclusion group " + std::to_string(*number) +
                                         " are not in ascending order");
      if (channels.size() < static_cast<std::size_t>(kMinGroupChannels))
        throw SetupFileError(line, "exclusion group " + std::to_string(*number) +
                                       " has fewer than " + std::to_string(kMinGroupChannels) +
                                       " channels");
      data.exclusions[*number - 1] = channels;
    } else {
      throw SetupFileError(line,
                           "'" + Excerpt(kind) + "' is neither 'setup', 'label' nor 'exclusion'");
    }
  }
  // A first line that is not the header has already raised, so this is reached without a version
  // just when the text was empty.
  if (!versionRead) throw SetupFileError(1, "the file is empty");
  return data;
}

}  // namespace remote
