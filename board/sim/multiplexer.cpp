#include "board/sim/multiplexer.h"

namespace board::sim {

std::uint32_t Multiplexer::selected(std::uint8_t pinsC) {
  int half = (pinsC & 0x80) ? 1 : 0;
  std::uint32_t banks = 0;
  for (int row = 0; row < 3; ++row) {
    if (pinsC & (0x10 << row)) continue;  // row line high: not selected
    for (int column = 0; column < 4; ++column) {
      if (pinsC & (1 << column)) banks |= 1u << (12 * half + 4 * row + column);
    }
  }
  return banks;
}

std::uint32_t Multiplexer::update(std::uint8_t pinsA, std::uint8_t pinsC) {
  std::uint32_t banks = selected(pinsC);
  for (int b = 0; b < kBanks; ++b) {
    if (banks & (1u << b)) bank[b] = pinsA;
  }
  return banks;
}

}  // namespace board::sim
