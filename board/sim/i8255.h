// Intel 8255 programmable peripheral interface, as the silicon behaves. Registers and control
// word: board/registers.h.
//
// A mode word (bit 7 set) sets each port's direction and clears every output latch to 0; with
// bit 7 clear it sets or resets one bit of port C's latch. After reset every port is an input
// (mode word 0x9B). Reading an output port returns its latch; reading an input port returns the
// levels on its pins; the control register cannot be read.
#pragma once

#include <cstdint>

#include "board/registers.h"

namespace board::sim {

struct I8255 {
  static constexpr std::uint8_t kResetMode = I8255_CTRL_MODE_SET | I8255_CTRL_A_IO |
                                             I8255_CTRL_C_HI_IO | I8255_CTRL_B_IO |
                                             I8255_CTRL_C_LO_IO;

  std::uint8_t mode = kResetMode;
  std::uint8_t latchA = 0, latchB = 0, latchC = 0;
  // What the outside world drives onto the pins of input ports; open lines read high.
  std::uint8_t inputA = 0xFF, inputB = 0xFF, inputC = 0xFF;

  void write(unsigned reg, std::uint8_t value);
  std::uint8_t read(unsigned reg) const;

  // The levels on the pins of ports A and C: the latch where the port drives them.
  std::uint8_t pinsA() const;
  std::uint8_t pinsC() const;

 private:
  std::uint8_t cOutputMask() const;
};

}  // namespace board::sim
