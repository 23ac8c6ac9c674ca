// The multiplexer's bank select code and the clock lines' timer control word.
#pragma once

#include <cstdint>

#include "board/ports.h"

namespace board {

inline constexpr int kBankCount = 24;
inline constexpr int kChannelCount = 192;
inline constexpr int kClockLineCount = 3;

// Port C lines: columns 0 to 3 on bits 0 to 3 (active high), rows 0 to 2 on bits 4 to 6
// (active low), the half line on bit 7.
inline constexpr std::uint8_t kColumnLines = 0x0F;
inline constexpr std::uint8_t kRowLines = 0x70;
inline constexpr std::uint8_t kHalfLine = 0x80;

// Select code of a bank 0 to 23: the column one-hot in bits 0 to 3, the row one-hot in bits 4
// to 6, bit 7 for banks 12 to 23.
std::uint8_t BankSelect(int bank);

// The six port C writes of a bank's strobe: half, row falls, column rises, column falls, row
// rises, idle.
struct StrobeSequence {
  std::uint8_t writes[6];
};
StrobeSequence BankStrobe(std::uint8_t select);

// 8254 control word: counter in bits 7-6, read/write LSB then MSB (bits 5-4 = 11), mode in
// bits 3-1, binary counting.
inline constexpr std::uint8_t I8254_CTRL_RW_LSB_MSB = 0x30;

// Writes one control word (counter, LSB/MSB, mode) to the block's control word register.
void WriteCounterMode(Ports& ports, std::uint16_t timerBlock, std::uint8_t counter,
                      std::uint8_t mode);

}  // namespace board
