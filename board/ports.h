// The port layer: the vendor library's two operations, OutPortB and InPortB, over a backend
// that reaches the ports (the simulated board, the Linux board, ACCES32.dll), and the board's
// register map.
#pragma once

#include <cstddef>
#include <cstdint>

namespace board {

// What reaches the I/O ports. A backend may raise a failure (access refused); it never delays.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  virtual void write(std::uint32_t port, std::uint8_t value) = 0;
  // The byte read in the low 8 bits; a faithful backend returns the high 8 bits zero.
  virtual std::uint16_t read(std::uint32_t port) = 0;
  // Discovery chose the board at base, from configuration record number record (counted from
  // 0 in the driver's data). Called once, right after discovery and before any access. A
  // backend that cannot have this board (another program drives it) raises a failure here,
  // touching no port.
  virtual void claim(std::uint16_t base, std::size_t record) {
    (void)base;
    (void)record;
  }
};

// The two operations, with the widths of the vendor library: the port as a 32-bit word, only
// the low 8 bits of the value reach the port, a 16-bit result. Each call is one access.
class Ports {
 public:
  explicit Ports(PortBackend& backend) : backend_(backend) {}
  void OutPortB(std::uint32_t port, std::uint32_t value) {
    backend_.write(port, static_cast<std::uint8_t>(value));
  }
  std::uint16_t InPortB(std::uint32_t port) { return backend_.read(port); }
  void Claim(std::uint16_t base, std::size_t record) { backend_.claim(base, record); }

 private:
  PortBackend& backend_;
};

// Register offsets from the base address. Ports A, B, C and the control register are an 8255;
// each timer block is an 8254 of which only the control word register is written.
inline constexpr std::uint16_t I8255_DATA_A_REG = 0x00;
inline constexpr std::uint16_t I8255_DATA_B_REG = 0x01;
inline constexpr std::uint16_t I8255_DATA_C_REG = 0x02;
inline constexpr std::uint16_t I8255_CTRL_REG = 0x03;
inline constexpr std::uint16_t TIMER_BLOCK_0 = 0x10;
inline constexpr std::uint16_t TIMER_BLOCK_STRIDE = 0x04;
inline constexpr std::uint16_t I8254_CTRL_REG = 0x03;  // within a timer block

// 8255 mode word: mode set, group A mode 0, A output, C upper output, group B mode 0,
// B input, C lower output.
inline constexpr std::uint8_t I8255_CTRL_MODE_SET = 0x80;
inline constexpr std::uint8_t I8255_CTRL_B_IO = 0x02;
inline constexpr std::uint8_t kBoardModeWord = I8255_CTRL_MODE_SET | I8255_CTRL_B_IO;  // 0x82

// Between operations port A holds 0xFF and port C 0x70 (row lines high, column and half low).
inline constexpr std::uint8_t kPortAIdle = 0xFF;
inline constexpr std::uint8_t kPortCIdle = 0x70;

// Programs the 8255 (A output, B input, C output) and sets ports A and C idle.
void InitPorts(Ports& ports, std::uint16_t base);

}  // namespace board
