/*
 * Computes the multiplexer's select and strobe bytes, and writes a timer control word. A bank's
 * code from BankSelect is the input that BankStrobe expects.
 */
#include "board/latch.h"

namespace board {

std::uint8_t BankSelect(int bank) {
  const int column = bank % kColumnCount;
  const int row = (bank / kColumnCount) % kRowCount;
  const int half = (bank / kColumnCount) / kRowCount;
  return static_cast<std::uint8_t>(ColumnLine(column) | RowLine(row) | (half != 0 ? kHalfLine : 0));
}

StrobeSequence BankStrobe(std::uint8_t s) {
  // XOR with the idle pattern turns the one-hot row bit into the one low row line.
  const std::uint8_t half = s & kHalfLine;
  const std::uint8_t halfAndRow = s & (kHalfLine | kRowLines);
  // The last writes mirror the first, so the column line is back at idle before the row line
  // changes, and the half line is released last.
  return {{
      static_cast<std::uint8_t>(half ^ kPortCIdle),
      static_cast<std::uint8_t>(halfAndRow ^ kPortCIdle),
      static_cast<std::uint8_t>(s ^ kPortCIdle),
      static_cast<std::uint8_t>(halfAndRow ^ kPortCIdle),
      static_cast<std::uint8_t>(half ^ kPortCIdle),
      kPortCIdle,
  }};
}

void WriteCounterMode(Ports& ports, std::uint16_t timerBlock, std::uint8_t counter,
                      std::uint8_t mode) {
  ports.OutPortB(timerBlock + I8254_CTRL_REG, I8254Control(counter, I8254_CTRL_RW_LSB_MSB, mode));
}

}  // namespace board
