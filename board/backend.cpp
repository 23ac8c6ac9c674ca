/*
 * Turns a base address into serial text, zero-padded so 0x300 gives "0x0300".
 */
#include "board/backend.h"

#include <cstdio>

namespace board {

std::string BaseAddressSerial(std::uint16_t base) {
  if (base == 0) return "0";
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(base));
  return text;
}

}  // namespace board
