/*
 * Decodes the port C pins into a bank mask, then copies the port A pins into those banks and
 * leaves the others unchanged.
 */
#include "board/sim/multiplexer.h"

namespace board::sim {

std::uint32_t Multiplexer::selected(std::uint8_t pinsC) {
  const int half = (pinsC & kHalfLine) ? 1 : 0;
  std::uint32_t banks = 0;
  for (int row = 0; row < kRowCount; ++row) {
    if (pinsC & RowLine(row)) continue;  // row line high: not selected
    for (int column = 0; column < kColumnCount; ++column) {
      // Pins 0xE2 mean half 1, row 0, column 1: bank 4 * (3 + 0) + 1 = 13.
      if (pinsC & ColumnLine(column))
        banks |= 1u << (kColumnCount * (kRowCount * half + row) + column);
    }
  }
  return banks;
}

std::uint32_t Multiplexer::update(std::uint8_t pinsA, std::uint8_t pinsC) {
  std::uint32_t banks = selected(pinsC);
  for (int b = 0; b < kBankCount; ++b) {
    if (banks & (1u << b)) bank[b] = pinsA;
  }
  return banks;
}

}  // namespace board::sim
