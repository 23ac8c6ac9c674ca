// Intel 8255 programmable peripheral interface, as the silicon behaves.
//
// Registers (offset): 0 port A, 1 port B, 2 port C, 3 control (write only).
//
// Control word, bit 7 = 1 (mode definition):
//   bit 7     1: mode set flag
//   bits 6-5  group A mode (00 = mode 0; modes 1 and 2 are not modelled and act as mode 0)
//   bit 4     port A:        1 input, 0 output
//   bit 3     port C upper:  1 input, 0 output
//   bit 2     group B mode (0 = mode 0)
//   bit 1     port B:        1 input, 0 output
//   bit 0     port C lower:  1 input, 0 output
// A mode word clears every output latch to 0.
//
// Control word, bit 7 = 0 (port C bit set/reset):
//   bits 3-1  bit number, bit 0 the new level.
//
// After reset every port is an input (mode word 0x9B). Reading an output port returns its
// latch; reading an input port returns the levels on its pins.
#pragma once

#include <cstdint>

namespace board::sim {

struct I8255 {
  static constexpr std::uint8_t kResetMode = 0x9B;
  static constexpr std::uint8_t CTRL_MODE_SET = 0x80;
  static constexpr std::uint8_t CTRL_A_IN = 0x10;
  static constexpr std::uint8_t CTRL_C_UPPER_IN = 0x08;
  static constexpr std::uint8_t CTRL_B_IN = 0x02;
  static constexpr std::uint8_t CTRL_C_LOWER_IN = 0x01;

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
