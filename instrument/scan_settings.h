// What a scan is set to: its list of channels, each channel's dwell, and what starts its
// sweeps. *RST puts these back, *SAV keeps them with a setup and *LRN? names them, as the
// setting commands that put them back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/registers.h"

namespace remote {

// Times are whole microseconds: what the board's timing can tell apart, in whole numbers.
using Microseconds = std::int64_t;

inline constexpr std::size_t kMaxScanEntries = 1024;
inline constexpr Microseconds kDefaultDwell = 10'000;  // 0.01 s
inline constexpr Microseconds kShortestDwell = 1'000;
inline constexpr Microseconds kLongestDwell = 3'600'000'000;
inline constexpr Microseconds kDefaultTriggerTimer = 1'000'000;
inline constexpr Microseconds kShortestTriggerTimer = 1'000;
inline constexpr Microseconds kLongestTriggerTimer = 86'400'000'000;
inline constexpr std::int64_t kLargestTriggerCount = 1'000'000;
inline constexpr std::int64_t kInfiniteCount = 0;  // TRIGger:COUNt INFinity

enum class TriggerSource { Immediate, Bus, Timer };

struct ScanSettings {
  ScanSettings() { dwell.fill(kDefaultDwell); }

  std::vector<int> list;  // channels, in the order of the steps; repeats allowed
  std::array<Microseconds, board::kChannelCount> dwell;
  TriggerSource source = TriggerSource::Immediate;
  Microseconds timer = kDefaultTriggerTimer;  // from one sweep's start to the next
  std::int64_t count = 1;                     // sweeps, or kInfiniteCount

  bool operator==(const ScanSettings&) const = default;
};

// Seconds as the queries answer them: "0.01", "1", "3600", "0.0015".
std::string SecondsText(Microseconds time);
// A number of seconds, decimal with an optional exponent ("0.01", "10E-3", "1"), rounded to
// the microsecond; nullopt when text is no such number. Negative values read as they are.
std::optional<Microseconds> ReadSeconds(std::string_view text);

// The mnemonic of a trigger source, long form: "IMMediate", "BUS", "TIMer".
const char* TriggerSourceName(TriggerSource source);

// The setting commands that put every scan setting back, joined by ';': those as *RST leaves
// them too, so that the line played back after any other settings puts back exactly these. (A
// setup's line written before scans had none; it reads as *RST's.)
std::string ScanLearnText(const ScanSettings& settings);

// Reads one command of ScanLearnText's form into settings; false when header is none of its
// headers. Raises std::invalid_argument saying what is wrong with a command of its headers.
bool ReadScanCommand(std::string_view header, std::string_view parameters, ScanSettings& settings);

}  // namespace remote
