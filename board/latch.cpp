#include "board/latch.h"

namespace board {

std::uint8_t BankSelect(int bank) {
  int column = bank % 4;
  int row = (bank / 4) % 3;
  int half = (bank / 4) / 3;
  return static_cast<std::uint8_t>((1 << column) | (0x10 << row) | (half != 0 ? kHalfLine : 0));
}

StrobeSequence BankStrobe(std::uint8_t s) {
  // XOR with the idle pattern turns the one-hot row bit into the one low row line.
  return {{
      static_cast<std::uint8_t>((s & 0x80) ^ kPortCIdle),
      static_cast<std::uint8_t>((s & 0xF0) ^ kPortCIdle),
      static_cast<std::uint8_t>(s ^ kPortCIdle),
      static_cast<std::uint8_t>((s & 0xF0) ^ kPortCIdle),
      static_cast<std::uint8_t>((s & 0x80) ^ kPortCIdle),
      kPortCIdle,
  }};
}

void WriteCounterMode(Ports& ports, std::uint16_t timerBlock, std::uint8_t counter,
                      std::uint8_t mode) {
  std::uint16_t control = static_cast<std::uint16_t>(timerBlock + I8254_CTRL_REG);
  ports.OutPortB(control,
                 static_cast<std::uint8_t>(counter << 6 | I8254_CTRL_RW_LSB_MSB | mode << 1));
}

}  // namespace board
