// The board's register map: the 8255 at offsets 0 to 3, three 8254 timer blocks at 0x10, 0x14
// and 0x18, the multiplexer's lines on port C, and the counts of channels, banks and clock lines.
#pragma once

#include <cstdint>

namespace board {

// 8255 registers, offsets from the base address.
inline constexpr std::uint16_t I8255_DATA_A_REG = 0x00;
inline constexpr std::uint16_t I8255_DATA_B_REG = 0x01;
inline constexpr std::uint16_t I8255_DATA_C_REG = 0x02;
inline constexpr std::uint16_t I8255_CTRL_REG = 0x03;  // write only

// 8255 control word, bit 7 = 1 (mode definition):
//   bit 7     1: mode set flag
//   bits 6-5  group A mode (00 = mode 0, basic input/output)
//   bit 4     port A:        1 input, 0 output
//   bit 3     port C upper:  1 input, 0 output
//   bit 2     group B mode (0 = mode 0)
//   bit 1     port B:        1 input, 0 output
//   bit 0     port C lower:  1 input, 0 output
// Control word, bit 7 = 0 (port C bit set/reset): bits 3-1 the bit number, bit 0 its level.
inline constexpr std::uint8_t I8255_CTRL_MODE_SET = 0x80;
inline constexpr std::uint8_t I8255_CTRL_A_MODE = 0x60;
inline constexpr std::uint8_t I8255_CTRL_A_IO = 0x10;
inline constexpr std::uint8_t I8255_CTRL_C_HI_IO = 0x08;
inline constexpr std::uint8_t I8255_CTRL_B_MODE = 0x04;
inline constexpr std::uint8_t I8255_CTRL_B_IO = 0x02;
inline constexpr std::uint8_t I8255_CTRL_C_LO_IO = 0x01;
inline constexpr std::uint8_t I8255_CTRL_BSR_BIT = 0x0E;
inline constexpr std::uint8_t I8255_CTRL_BSR_SET = 0x01;
// The two halves of port C, which the mode word directs separately.
inline constexpr std::uint8_t I8255_C_HI_LINES = 0xF0;
inline constexpr std::uint8_t I8255_C_LO_LINES = 0x0F;

// The board's mode word: group A mode 0, A output, C upper output, group B mode 0, B input,
// C lower output.
inline constexpr std::uint8_t kBoardModeWord = I8255_CTRL_MODE_SET | I8255_CTRL_B_IO;  // 0x82

// 8254 timer blocks: counters 0 to 2 at offsets 0 to 2 of a block, the control word register
// at 3. Only the control word register is written.
inline constexpr std::uint16_t TIMER_BLOCK_0 = 0x10;
inline constexpr std::uint16_t TIMER_BLOCK_STRIDE = 0x04;
inline constexpr int kTimerBlockCount = 3;
inline constexpr std::uint16_t I8254_CTRL_REG = 0x03;  // within a timer block

// The highest register offset from the base address: the last timer block's control register.
inline constexpr std::uint16_t kBoardRegisterSpan =
    TIMER_BLOCK_0 + TIMER_BLOCK_STRIDE * (kTimerBlockCount - 1) + I8254_CTRL_REG;  // 0x1B

// 8254 control word:
//   bits 7-6  counter select 0 to 2; 3 = read-back command
//   bits 5-4  read/write: 00 = counter latch command, 01 LSB, 10 MSB, 11 LSB then MSB
//   bits 3-1  mode 0 to 5 (6 and 7 are modes 2 and 3)
//   bit 0     BCD counting
inline constexpr std::uint8_t I8254_CTRL_SEL_CTR = 0xC0;
inline constexpr std::uint8_t I8254_CTRL_RW = 0x30;
inline constexpr std::uint8_t I8254_CTRL_MODE = 0x0E;
inline constexpr std::uint8_t I8254_CTRL_BCD = 0x01;
inline constexpr unsigned I8254_CTRL_READBACK_CTR = 3;  // the counter number of read-back
inline constexpr std::uint8_t I8254_CTRL_LATCH = 0x00;
inline constexpr std::uint8_t I8254_CTRL_RW_LSB_MSB = 0x30;

// A control word for a counter, its read/write access and its mode, binary counting.
constexpr std::uint8_t I8254Control(unsigned counter, std::uint8_t access, unsigned mode) {
  return static_cast<std::uint8_t>((counter << 6 & I8254_CTRL_SEL_CTR) | (access & I8254_CTRL_RW) |
                                   (mode << 1 & I8254_CTRL_MODE));
}
constexpr unsigned I8254Counter(std::uint8_t control) {
  return (control & I8254_CTRL_SEL_CTR) >> 6;
}
constexpr unsigned I8254Mode(std::uint8_t control) { return (control & I8254_CTRL_MODE) >> 1; }
constexpr std::uint8_t I8254Access(std::uint8_t control) { return control & I8254_CTRL_RW; }

// Port C lines of the multiplexer: column c (0 to 3) on bit c, active high; row r (0 to 2) on
// bit 4 + r, active low; the half line on bit 7, high for banks 12 to 23.
inline constexpr int kColumnCount = 4;
inline constexpr int kRowCount = 3;
inline constexpr int kHalfCount = 2;
inline constexpr std::uint8_t kRowLines = 0x70;
inline constexpr std::uint8_t kHalfLine = 0x80;
constexpr std::uint8_t ColumnLine(int column) { return static_cast<std::uint8_t>(0x01 << column); }
constexpr std::uint8_t RowLine(int row) { return static_cast<std::uint8_t>(0x10 << row); }

// Between operations port A holds 0xFF and port C 0x70 (row lines high, column and half low).
inline constexpr std::uint8_t kPortAIdle = 0xFF;
inline constexpr std::uint8_t kPortCIdle = kRowLines;

// 192 channels in 24 banks of 8: channel c is bit c mod 8 of bank c div 8. Bank b sits in
// half b / 12, row (b / 4) mod 3, column b mod 4.
inline constexpr int kBankWidth = 8;
inline constexpr int kBankCount = kColumnCount * kRowCount * kHalfCount;  // 24
inline constexpr int kChannelCount = kBankCount * kBankWidth;             // 192
// Clock lines 0 to 2 ("A", "B", "C"): the output of counter 2 of timer block 0 to 2.
inline constexpr int kClockLineCount = kTimerBlockCount;
inline constexpr unsigned kClockCounter = 2;

}  // namespace board
