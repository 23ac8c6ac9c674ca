// The port backend of karven.exe: every access is one call of OutPortB or InPortB, imported by
// name from the board vendor's ACCES32.dll when the program is loaded.
#pragma once

#include <cstdint>

#include "board/ports.h"

namespace board::win32 {

class Acces32Ports : public PortBackend {
 public:
  Acces32Ports() = default;
  Acces32Ports(const Acces32Ports&) = delete;
  Acces32Ports& operator=(const Acces32Ports&) = delete;
  // Releases the board for the next program.
  ~Acces32Ports() override;

  void write(std::uint32_t port, std::uint8_t value) override;
  std::uint16_t read(std::uint32_t port) override;
  // One program per board: takes the named mutex Global\KARVEN-0xE000 of the base address
  // and holds it while the program runs. When another program holds it, raises
  // "KARVEN is already running on this board (0xE000)." touching no port.
  void claim(std::uint16_t base, std::size_t record) override;
  // Whether another program holds the mutex of the board at base now; a free one is taken
  // and released at once to see.
  static bool Held(std::uint16_t base);

 private:
  void* mutex_ = nullptr;  // the mutex's HANDLE, kept out of this header
};

}  // namespace board::win32
