// The multiplexer's bank select code and the clock lines' timer control word.
#pragma once

#include <cstdint>

#include "board/ports.h"

namespace board {

// Select code of a bank 0 to 23: the column one-hot in bits 0 to 3, the row one-hot in bits 4
// to 6, bit 7 for banks 12 to 23.
std::uint8_t BankSelect(int bank);

// The six port C writes of a bank's strobe: half, row falls, column rises, column falls, row
// rises, idle.
struct StrobeSequence {
  std::uint8_t writes[6];
};
StrobeSequence BankStrobe(std::uint8_t select);

// Writes one control word (counter, LSB/MSB, mode) to the block's control word register.
void WriteCounterMode(Ports& ports, std::uint16_t timerBlock, std::uint8_t counter,
                      std::uint8_t mode);

}  // namespace board
