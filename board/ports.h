// The port layer: the vendor library's two operations, OutPortB and InPortB, over a backend
// that reaches the ports (the simulated board, the Linux board, ACCES32.dll).
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/registers.h"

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

// Programs the 8255 (A output, B input, C output) and sets ports A and C idle.
void InitPorts(Ports& ports, std::uint16_t base);

}  // namespace board
