// What a backend gives KARVEN: the registry data that board discovery reads, the port backend
// that reaches the board's registers, and the serial number field of *IDN?. Each backend folder
// (sim/, linux/, win32/) offers these three; an entry point names one and builds on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/ports.h"
#include "board/registry.h"

namespace board {

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  virtual RegistryStore& registry() = 0;
  virtual PortBackend& ports() = 0;
  // The serial field of *IDN? once discovery has run; base is 0 when it found no board.
  virtual std::string serial(std::uint16_t base) const = 0;
};

// Makes a backend of one kind, once the program's application object exists.
using BackendMaker = std::unique_ptr<Backend> (*)();
template <typename Kind>
std::unique_ptr<Backend> MakeBackend() {
  return std::make_unique<Kind>();
}

// The serial of a real board: its base address as "0xE000", or "0" when no board was found.
std::string BaseAddressSerial(std::uint16_t base);

}  // namespace board
