/*
 * Parses in one pass: the prefix selects hexadecimal or signed decimal, then each digit is
 * range-checked as it is added.
 */
#include "console/StrToInt.h"

#include "board/exceptions.h"

namespace console {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t StrToInt(const std::string& text) {
  auto invalid = [&text]() {
    return board::EConvertError("'" + text + "' is not a valid integer value");
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;

  bool hex = false;
  bool negative = false;
  // A sign and a hexadecimal prefix exclude each other: in "-$10" the decimal loop meets "$" and
  // throws.
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (i < n && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    i += 1;
  }
  // Catches empty text, spaces alone, and a prefix or sign with no digits.
  if (i == n) throw invalid();

  if (hex) {
    std::uint32_t value = 0;
    int significant = 0;
    for (; i < n; ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) throw invalid();
      // Leading zeros are not counted, so "$000000001" is 1, while a ninth significant digit would
      // overflow 32 bits.
      if (significant > 0 || d != 0) ++significant;
      if (significant > 8) throw invalid();
      value = value << 4 | static_cast<std::uint32_t>(d);
    }
    // "$FFFFFFFF" becomes -1.
    return static_cast<std::int32_t>(value);
  }

  std::int64_t value = 0;
  // The negative limit is one larger, so "-2147483648" passes; checking after each digit also
  // keeps the 64-bit sum from overflowing.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') throw invalid();
    value = value * 10 + (text[i] - '0');
    if (value > limit) throw invalid();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace console
