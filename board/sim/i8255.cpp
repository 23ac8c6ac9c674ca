/*
 * Keeps latches, mode word and input levels as plain state; reads and the pin methods derive
 * levels from them on demand, so a new mode or input shows at once.
 */
#include "board/sim/i8255.h"

namespace board::sim {

std::uint8_t I8255::cOutputMask() const {
  return static_cast<std::uint8_t>(((mode & I8255_CTRL_C_HI_IO) ? 0 : I8255_C_HI_LINES) |
                                   ((mode & I8255_CTRL_C_LO_IO) ? 0 : I8255_C_LO_LINES));
}

void I8255::write(unsigned reg, std::uint8_t value) {
  switch (reg & 3) {
    case I8255_DATA_A_REG: latchA = value; break;
    case I8255_DATA_B_REG: latchB = value; break;
    case I8255_DATA_C_REG: latchC = value; break;
    case I8255_CTRL_REG:
      if (value & I8255_CTRL_MODE_SET) {
        mode = value;
        // Port levels must therefore be written after the mode word, as InitPorts does.
        latchA = latchB = latchC = 0;
      } else {
        // Value 0x0F names bit 7 and sets it (mask 0x80); 0x0E clears it.
        std::uint8_t bit = static_cast<std::uint8_t>(1u << ((value & I8255_CTRL_BSR_BIT) >> 1));
        latchC = (value & I8255_CTRL_BSR_SET) ? (latchC | bit) : (latchC & ~bit);
      }
      break;
  }
}

std::uint8_t I8255::read(unsigned reg) const {
  switch (reg & 3) {
    case I8255_DATA_A_REG: return pinsA();
    case I8255_DATA_B_REG: return (mode & I8255_CTRL_B_IO) ? inputB : latchB;
    case I8255_DATA_C_REG: return pinsC();
    default: return 0xFF;  // the control register cannot be read
  }
}

std::uint8_t I8255::pinsA() const { return (mode & I8255_CTRL_A_IO) ? inputA : latchA; }

std::uint8_t I8255::pinsC() const {
  std::uint8_t out = cOutputMask();
  // Mode 0x82 gives mask 0xFF, the latch alone; 0x9B gives 0, the inputs alone.
  return static_cast<std::uint8_t>((latchC & out) | (inputC & ~out));
}

}  // namespace board::sim
