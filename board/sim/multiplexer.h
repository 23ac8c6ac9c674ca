// The external multiplexer: 24 banks of 8 outputs on ports A and C. A bank is selected while
// the half line carries its half, its row line is low and its column line is high (port C line
// map: board/registers.h); a selected bank's latch is transparent and follows the port A pins,
// and holds them once deselected. Power-up contents are unknown, taken as 0.
#pragma once

#include <cstdint>

#include "board/registers.h"

namespace board::sim {

struct Multiplexer {
  std::uint8_t bank[kBankCount] = {};

  // The port A and port C pins now; returns the banks that took port A (bit b = bank b).
  std::uint32_t update(std::uint8_t pinsA, std::uint8_t pinsC);

  // Banks selected by a port C pattern (bit b = bank b).
  static std::uint32_t selected(std::uint8_t pinsC);
};

}  // namespace board::sim
