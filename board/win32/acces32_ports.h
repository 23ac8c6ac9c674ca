// The port backend of karven.exe: every access is one call of OutPortB or InPortB, imported by
// name from the board vendor's ACCES32.dll when the program is loaded.
#pragma once

#include <cstdint>

#include "board/ports.h"

namespace board::win32 {

class Acces32Ports : public PortBackend {
 public:
  void write(std::uint32_t port, std::uint8_t value) override;
  std::uint16_t read(std::uint32_t port) override;
};

}  // namespace board::win32
