// The command box's text-to-integer conversion against a second, deliberately plain reading
// of the number syntax: the same verdict, the same value, the same failure text.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/exceptions.h"
#include "console/StrToInt.h"
#include "fuzz/check.h"

namespace {

bool AllOf(std::string_view digits, std::string_view alphabet) {
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(),
                     [alphabet](char c) { return alphabet.find(c) != std::string_view::npos; });
}

std::string_view StripZeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// Spaces, then a hexadecimal prefix with hex digits, or an optional sign with decimal digits.
std::optional<std::int32_t> PlainReading(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);

  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (s.substr(0, prefix.size()) != prefix) continue;
    std::string_view digits = s.substr(prefix.size());
    if (!AllOf(digits, "0123456789abcdefABCDEF")) continue;
    digits = StripZeros(digits);
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t bits = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), bits, 16);
    return static_cast<std::int32_t>(bits);
  }

  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!AllOf(s, "0123456789")) return std::nullopt;
  s = StripZeros(s);
  if (s.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The text with every byte outside printable ASCII as \xNN, for the failure report.
std::string Shown(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = PlainReading(text);

  std::optional<std::int32_t> got;
  try {
    got = console::StrToInt(text);
  } catch (const board::EConvertError& e) {
    // The message is a C string: a NUL in the text ends what the error box can show.
    const std::string message = "'" + text + "' is not a valid integer value";
    FUZZ_CHECK(std::strcmp(e.what(), message.c_str()) == 0, "text '%s': message '%s'",
               Shown(text).c_str(), Shown(e.what()).c_str());
  }
  FUZZ_CHECK(got.has_value() == expected.has_value(), "text '%s': StrToInt %s, plain reading %s",
             Shown(text).c_str(), got ? "accepts" : "refuses", expected ? "accepts" : "refuses");
  if (got) {
    FUZZ_CHECK(*got == *expected, "text '%s': StrToInt %d, plain reading %d", Shown(text).c_str(),
               static_cast<int>(*got), static_cast<int>(*expected));
  }
  return 0;
}
