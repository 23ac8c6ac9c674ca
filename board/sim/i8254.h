// Intel 8254 programmable interval timer: only what writing control words does to the counter
// outputs. No count is ever loaded, so no counter runs. Control word: board/registers.h.
//
// A mode word resets the counter and sets its output to the mode's initial level: low for
// mode 0, high for every other mode. A read-back or counter latch command changes no output.
#pragma once

#include <cstdint>

namespace board::sim {

struct I8254 {
  // Output levels of counters 0 to 2; undefined at power-up, taken as high.
  bool out[3] = {true, true, true};

  void write(unsigned reg, std::uint8_t value);
};

}  // namespace board::sim
