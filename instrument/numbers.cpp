/*
 * Reads numbers in integer arithmetic only, so no rounding can hide a fraction. ParseNumber()
 * picks the radix from a # prefix and takes any other text as decimal. A Number starts as
 * NotNumber, so a bare early return rejects the text; nothing is thrown.
 */
#include "instrument/numbers.h"

#include <string>

namespace remote {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Above every radix in use, so the caller's check against the radix rejects the character.
  return 99;
}

Number NonDecimal(std::string_view digits, int radix) {
  Number number;
  if (digits.empty()) return number;
  std::int64_t value = 0;
  bool tooLarge = false;
  for (char c : digits) {
    const int digit = DigitValue(c);
    if (digit >= radix) return number;
    // The value stops growing once it passes the limit, so it cannot overflow, but the remaining
    // digits are still checked: a bad one makes the text NotNumber, not TooLarge.
    if (!tooLarge) value = value * radix + digit;
    if (value > kLargestNumber) tooLarge = true;
  }
  number.kind = tooLarge ? Number::Kind::TooLarge : Number::Kind::Whole;
  number.value = tooLarge ? 0 : value;
  return number;
}

// Mantissa [+-]digits[.digits], then an optional exponent E[+-]digits.
Number Decimal(std::string_view text) {
  Number number;
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::string digits;  // the mantissa's digits without the point
  std::size_t integerDigits = 0;
  while (at < text.size() && IsDigit(text[at])) digits += text[at++];
  integerDigits = digits.size();
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && IsDigit(text[at])) digits += text[at++];
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
  if (digits.empty()) return number;
  long exponent = 0;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
      negativeExponent = text[at++] == '-';
    if (at == text.size()) return number;
    while (at < text.size() && IsDigit(text[at])) {
      // The exponent stops growing at six digits, which keeps it within a long however many digits
      // follow.
      if (exponent < 100000) exponent = exponent * 10 + (text[at] - '0');
      ++at;
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (at != text.size()) return number;

  // The point stands after point digits of the mantissa.
  const long point = static_cast<long>(integerDigits) + exponent;
  // For "1.3E1" the digits are "13" and point is 1 + 1 = 2, so both count and the value is 13. For
  // "1.3" point is 1, and the 3 behind it makes a Fraction.
  std::int64_t value = 0;
  bool tooLarge = false;
  for (long i = 0; i < static_cast<long>(digits.size()); ++i) {
    const int digit = digits[static_cast<std::size_t>(i)] - '0';
    if (i >= point) {
      if (digit != 0) {
        number.kind = Number::Kind::Fraction;
        return number;
      }
      continue;
    }
    if (!tooLarge) value = value * 10 + digit;
    if (value > kLargestNumber) tooLarge = true;
  }
  // Zeros that the exponent appends after the last digit.
  for (long i = static_cast<long>(digits.size()); i < point && value != 0 && !tooLarge; ++i) {
    // "1E3" has one digit and point 4, so three rounds give 1000. Zero skips the loop, and the
    // limit ends it after twelve rounds at most.
    value *= 10;
    if (value > kLargestNumber) tooLarge = true;
  }
  number.kind = tooLarge ? Number::Kind::TooLarge : Number::Kind::Whole;
  // The sign is applied last, so the limit holds for the magnitude in both directions.
  number.value = tooLarge ? 0 : (negative ? -value : value);
  return number;
}

}  // namespace

Number ParseNumber(std::string_view text) {
  if (text.size() >= 2 && text[0] == '#') {
    switch (text[1]) {
      case 'H':
      case 'h': return NonDecimal(text.substr(2), 16);
      case 'B':
      case 'b': return NonDecimal(text.substr(2), 2);
      case 'Q':
      case 'q': return NonDecimal(text.substr(2), 8);
      default: return {};
    }
  }
  return Decimal(text);
}

}  // namespace remote
