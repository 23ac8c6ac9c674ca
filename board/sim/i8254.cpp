#include "board/sim/i8254.h"

#include "board/registers.h"

namespace board::sim {

void I8254::write(unsigned reg, std::uint8_t value) {
  if ((reg & 3) != I8254_CTRL_REG) return;  // a count byte: no count is modelled
  const unsigned counter = I8254Counter(value);
  if (counter == I8254_CTRL_READBACK_CTR || I8254Access(value) == I8254_CTRL_LATCH) return;
  out[counter] = I8254Mode(value) != 0;
}

}  // namespace board::sim
