// What a backend gives KARVEN: the registry data that board discovery reads, the port backend
// that reaches the board's registers, and the serial number field of *IDN?. Each backend folder
// (sim/, linux/, win32/) offers these three; an entry point names one and builds on it.
#pragma once

#include <cstddef>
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
  // The bus address of a configuration record, where the platform has one ("0000:05:00.0");
  // empty elsewhere.
  virtual std::string address(std::size_t /*record*/) { return {}; }
  // Whether another program drives the board of a record now. Only looks: a lock may be
  // taken to see and is released at once; a held one is only reported.
  virtual bool inUse(std::uint16_t /*base*/, std::size_t /*record*/) { return false; }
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
