// Intel 8254 programmable interval timer: only what writing control words does to the
// counter outputs. No count is ever loaded, so no counter runs.
//
// Control word (register 3 of the block):
//   bits 7-6  counter select: 0, 1, 2; 3 = read-back command (changes no output)
//   bits 5-4  read/write: 00 = counter latch command (changes no mode), else LSB/MSB access
//   bits 3-1  mode 0 to 5 (6 and 7 are modes 2 and 3)
//   bit 0     BCD counting
// A mode word resets the counter and sets its output to the mode's initial level: low for
// mode 0, high for every other mode.
#pragma once

#include <cstdint>

namespace board::sim {

struct I8254 {
  static constexpr unsigned kControlReg = 3;

  // Output levels of counters 0 to 2; undefined at power-up, taken as high.
  bool out[3] = {true, true, true};
  std::uint8_t controlWord[3] = {0, 0, 0};

  void write(unsigned reg, std::uint8_t value);
};

}  // namespace board::sim
