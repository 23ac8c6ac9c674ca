#include "board/sim/i8255.h"

namespace board::sim {

std::uint8_t I8255::cOutputMask() const {
  return static_cast<std::uint8_t>(((mode & CTRL_C_UPPER_IN) ? 0 : 0xF0) |
                                   ((mode & CTRL_C_LOWER_IN) ? 0 : 0x0F));
}

void I8255::write(unsigned reg, std::uint8_t value) {
  switch (reg & 3) {
    case 0: latchA = value; break;
    case 1: latchB = value; break;
    case 2: latchC = value; break;
    case 3:
      if (value & CTRL_MODE_SET) {
        mode = value;
        latchA = latchB = latchC = 0;
      } else {
        std::uint8_t bit = static_cast<std::uint8_t>(1u << ((value >> 1) & 7));
        latchC = (value & 1) ? (latchC | bit) : (latchC & ~bit);
      }
      break;
  }
}

std::uint8_t I8255::read(unsigned reg) const {
  switch (reg & 3) {
    case 0: return pinsA();
    case 1: return (mode & CTRL_B_IN) ? inputB : latchB;
    case 2: return pinsC();
    default: return 0xFF;  // the control register cannot be read
  }
}

std::uint8_t I8255::pinsA() const { return (mode & CTRL_A_IN) ? inputA : latchA; }

std::uint8_t I8255::pinsC() const {
  std::uint8_t out = cOutputMask();
  return static_cast<std::uint8_t>((latchC & out) | (inputC & ~out));
}

}  // namespace board::sim
