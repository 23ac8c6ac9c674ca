/*
 * Writes the scan settings as a line of setting commands and reads such commands back, one at a
 * time, with header and parameters already parted. Both directions share the conversion between
 * whole microseconds and decimal seconds. The reader takes just the short upper-case headers and
 * words that the writer produces, so a new spelling or setting has to be added to both. A bad
 * value raises std::invalid_argument, while an unknown header only returns false.
 */
#include "instrument/scan_settings.h"

#include <cmath>
#include <stdexcept>

#include "instrument/channel_list.h"
#include "instrument/error_queue.h"
#include "instrument/setup_file.h"
#include "instrument/text.h"

namespace remote {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string SecondsText(Microseconds time) {
  std::string text = std::to_string(time / 1'000'000);
  Microseconds fraction = time % 1'000'000;
  if (fraction == 0) return text;
  std::string digits = std::to_string(fraction);
  // The fraction has one to six digits here, so the subtraction cannot wrap. For 1'500 the text
  // "1500" becomes "001500", loses its end zeros and gives "0.0015".
  digits.insert(0, 6 - digits.size(), '0');
  while (digits.back() == '0') digits.pop_back();
  return text + "." + digits;
}

// Builds the value digit by digit, applies the exponent, then scales to microseconds: "10E-3" is
// 10, then 0.01, then 10'000. The sign is put back last.
std::optional<Microseconds> ReadSeconds(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long double value = 0;
  int digits = 0;
  while (at < text.size() && IsDigit(text[at])) {
    value = value * 10 + (text[at++] - '0');
    ++digits;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    long double scale = 0.1L;
    while (at < text.size() && IsDigit(text[at])) {
      value += (text[at++] - '0') * scale;
      scale /= 10;
      ++digits;
    }
  }
  // One digit on either side of the point is enough, so ".5" and "5." are numbers and "." is not.
  // Leading zeros count towards the limit of 30.
  if (digits == 0 || digits > 30) return std::nullopt;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
      negativeExponent = text[at++] == '-';
    int exponent = 0;
    int exponentDigits = 0;
    // Takes at most four exponent digits. A fifth stays unread, and the test for the end of the
    // text then refuses the whole number.
    while (at < text.size() && IsDigit(text[at]) && exponentDigits < 4) {
      exponent = exponent * 10 + (text[at++] - '0');
      ++exponentDigits;
    }
    if (exponentDigits == 0) return std::nullopt;
    value *= std::pow(10.0L, negativeExponent ? -exponent : exponent);
  }
  if (at != text.size()) return std::nullopt;
  // Beyond every range the commands take, yet still a number: it reads as out of range.
  const long double micro = std::min(value * 1'000'000.0L, 1e18L);
  // The cap of 1e18 keeps the result within 64 bits. Rounding comes before the callers' range
  // checks, so "0.0009996" becomes 1'000 and passes as the shortest dwell.
  const auto whole = static_cast<Microseconds>(std::llround(micro));
  return negative ? -whole : whole;
}

const char* TriggerSourceName(TriggerSource source) {
  switch (source) {
    case TriggerSource::Immediate: return "IMMediate";
    case TriggerSource::Bus: return "BUS";
    case TriggerSource::Timer: return "TIMer";
  }
  return "IMMediate";
}

std::string ScanLearnText(const ScanSettings& settings) {
  std::string text = "ROUT:SCAN " + ListText(settings.list);
  // Channels with equal dwells share one command, and taken keeps each channel in exactly one of
  // them. With channels 0 and 2 at 0.5 s and the rest at 0.01 s, the first command covers 0 and 2
  // and the second, begun at channel 1, all others.
  std::array<bool, board::kChannelCount> taken{};
  for (int first = 0; first < board::kChannelCount; ++first) {
    if (taken[first]) continue;
    std::vector<int> same;
    for (int n = first; n < board::kChannelCount; ++n)
      if (!taken[n] && settings.dwell[n] == settings.dwell[first]) {
        same.push_back(n);
        taken[n] = true;
      }
    text += ";ROUT:CHAN:DEL " + SecondsText(settings.dwell[first]) + "," + ListText(same);
  }
  // In the order of TriggerSource, whose value is the index.
  const char* sources[] = {"IMM", "BUS", "TIM"};
  text += std::string(";TRIG:SOUR ") + sources[static_cast<int>(settings.source)];
  text += ";TRIG:TIM " + SecondsText(settings.timer);
  text += ";TRIG:COUN " +
          (settings.count == kInfiniteCount ? std::string("INF") : std::to_string(settings.count));
  return text;
}

bool ReadScanCommand(std::string_view header, std::string_view parameters, ScanSettings& settings) {
  const std::string name(header);
  // Always throws. The compiler is not told so, which is why the list lambda still has a return
  // after its catch.
  auto fail = [&](const std::string& what) { throw std::invalid_argument(name + " " + what); };
  auto list = [&](std::string_view text) {
    if (text == "(@)") return std::vector<int>();
    // The channel list parser raises CommandError; it is turned into the std::invalid_argument
    // that callers of this function expect, with the header put in front.
    try {
      return ParseChannelList(text, ListItems{"channel", board::kChannelCount - 1});
    } catch (const CommandError& error) {
      fail(error.what());
    }
    return std::vector<int>();
  };
  if (header == "ROUT:SCAN") {
    settings.list = list(parameters);
    if (settings.list.size() > kMaxScanEntries) fail("has more than 1024 entries");
  } else if (header == "ROUT:CHAN:DEL") {
    // The first comma ends the dwell, which has none itself; later commas belong to the channel
    // list.
    const std::size_t comma = parameters.find(',');
    if (comma == std::string_view::npos) fail("has no list");
    const std::optional<Microseconds> dwell = ReadSeconds(parameters.substr(0, comma));
    if (!dwell || *dwell < kShortestDwell || *dwell > kLongestDwell)
      fail("'" + Excerpt(parameters.substr(0, comma)) + "' is outside 0.001 to 3600");
    // The whole list is parsed before the loop starts, so a bad one changes no dwell.
    for (int channel : list(parameters.substr(comma + 1))) settings.dwell[channel] = *dwell;
  } else if (header == "TRIG:SOUR") {
    if (parameters == "IMM")
      settings.source = TriggerSource::Immediate;
    else if (parameters == "BUS")
      settings.source = TriggerSource::Bus;
    else if (parameters == "TIM")
      settings.source = TriggerSource::Timer;
    else
      fail("'" + Excerpt(parameters) + "' is not IMM, BUS or TIM");
  } else if (header == "TRIG:TIM") {
    const std::optional<Microseconds> timer = ReadSeconds(parameters);
    if (!timer || *timer < kShortestTriggerTimer || *timer > kLongestTriggerTimer)
      fail("'" + Excerpt(parameters) + "' is outside 0.001 to 86400");
    settings.timer = *timer;
  } else if (header == "TRIG:COUN") {
    if (parameters == "INF") {
      settings.count = kInfiniteCount;
    } else {
      std::int64_t count = 0;
      // Seven digits are enough for 1000000 and keep the sum far from overflowing. Once count is
      // -1 it stays there, so "1x2" goes 1, -1, -1 and is refused, as are an empty text and a
      // leading zero.
      if (parameters.empty() || parameters.size() > 7 || parameters[0] == '0') count = -1;
      for (char c : parameters) count = IsDigit(c) && count >= 0 ? count * 10 + (c - '0') : -1;
      if (count < 1 || count > kLargestTriggerCount)
        fail("'" + Excerpt(parameters) + "' is outside 1 to 1000000");
      settings.count = count;
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace remote
