// Numeric parameters: decimal (13, +13, 13.0, 1.3E1) and IEEE 488.2 non-decimal (#HDF,
// #B11011111, #Q337), read as whole numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace remote {

struct Number {
  enum class Kind {
    Whole,      // value holds it
    NotNumber,  // the text is no number at all
    Fraction,   // a number, but not a whole one
    TooLarge,   // a whole number beyond what any parameter takes
  };
  Kind kind = Kind::NotNumber;
  std::int64_t value = 0;
};

// Whole numbers beyond this magnitude are TooLarge.
inline constexpr std::int64_t kLargestNumber = 999'999'999'999;

Number ParseNumber(std::string_view text);

}  // namespace remote
