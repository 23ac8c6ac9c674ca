#include "board/sim/i8254.h"

namespace board::sim {

void I8254::write(unsigned reg, std::uint8_t value) {
  if ((reg & 3) != kControlReg) return;  // a count byte: no count is modelled
  unsigned counter = value >> 6;
  if (counter == 3 || (value & 0x30) == 0) return;  // read-back or latch command
  unsigned mode = (value >> 1) & 7;
  controlWord[counter] = value;
  out[counter] = mode != 0;
}

}  // namespace board::sim
