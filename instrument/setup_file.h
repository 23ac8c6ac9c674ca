// The setups file: the saved setups and the channels' labels of one board, as plain text that
// a person can read and diff. The first line names the format and its version; then a line
// for each saved setup and each labelled channel:
//
//   KARVEN setups 1
//   setup 0 "Bench A" BANK 255,(@0,2:23);BANK 223,(@1);CLOC 1,(@0:2);ROUT:SCAN (@);...
//   label 37 "DUT power"
//   exclusion 1 (@3,100,150)
//
// An exclusion line lists its group's channels in ascending order. Version 2 also keeps the
// board's LAN settings, each on a line of its own, when they differ from the defaults; a file
// without them is written as version 1, which older KARVENs read:
//
//   description "Relay rack 3"
//   taken "Relay rack 3 #2"
//   announce off
//
// A setup is the *LRN? line that puts it back (a line written before scans has no scan
// settings: they read as *RST's); names and labels are quoted as SCPI strings, a quote inside
// doubled. Every line ends with LF (CR LF is read too).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/registers.h"
#include "instrument/exclusion.h"
#include "instrument/scan_settings.h"

namespace remote {

inline constexpr int kSetupCount = 10;       // *SAV 0 to *SAV 9
inline constexpr std::size_t kMaxText = 32;  // the longest name or label
inline constexpr int kSetupFileVersion = 2;  // the newest read; 1 is read too
// The longest description: one DNS label, as the service name it becomes.
inline constexpr std::size_t kMaxDescription = 63;
inline constexpr const char* kSetupFileHeader = "KARVEN setups";

// What *LRN? holds: the 192 levels as 24 bank bytes, and the three clock lines.
struct Levels {
  std::array<std::uint8_t, board::kBankCount> banks{};
  std::uint8_t clocksHigh = 0x07;  // bit l: clock line l is high (its button up)
  bool operator==(const Levels&) const = default;
};

struct SavedSetup {
  SavedSetup() = default;
  SavedSetup(const Levels& levels, std::string name, ScanSettings scan = {})
      : levels(levels), name(std::move(name)), scan(std::move(scan)) {}

  Levels levels;
  std::string name;
  ScanSettings scan;  // the scan's list, dwells and trigger, not whether one runs
  bool operator==(const SavedSetup&) const = default;
};

struct SetupData {
  std::array<std::optional<SavedSetup>, kSetupCount> setups;
  std::array<std::string, board::kChannelCount> labels;
  ExclusionLists exclusions;
  std::string description;  // the service name the operator chose; empty: the default
  std::string taken;        // the service name a conflict gave it instead; empty: none
  bool announce = true;     // announced on the network by mDNS
  bool operator==(const SetupData&) const = default;
};

// The *LRN? line of levels and scan settings: banks with the same byte share one command;
// every scan setting follows.
std::string LearnText(const Levels& levels, const ScanSettings& scan = {});

// text as an SCPI string: in double quotes, a double quote inside doubled.
std::string QuotedString(std::string_view text);
// An SCPI string parameter ("text" or 'text', its quote doubled inside) as the text it holds;
// nullopt when text is no string.
std::optional<std::string> StringValue(std::string_view text);
// Whether every character of text is printable ASCII (space to '~'), what a name or a label
// may hold.
bool IsPrintableText(std::string_view text);

// A file that does not read: the line (from 1) and what is wrong there.
class SetupFileError : public std::runtime_error {
 public:
  SetupFileError(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// The file's text for data.
std::string SetupFileText(const SetupData& data);
// A list of entries in their order, ascending runs as ranges: (@0,2:23) or (@3,12,20:23);
// (@) for none.
std::string ListText(const std::vector<int>& entries);

// Reads the file's text. Raises SetupFileError for anything that is not exactly what
// SetupFileText writes, give or take blank lines, CR LF line ends and the order of the lines.
SetupData ReadSetupFile(std::string_view text);

}  // namespace remote
