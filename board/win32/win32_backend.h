// The board under Windows as a backend: the driver's registry data from the Windows registry,
// the ports through ACCES32.dll, the base address as the serial.
#pragma once

#include "board/backend.h"
#include "board/win32/acces32_ports.h"
#include "board/win32/windows_registry.h"

namespace board::win32 {

class Win32Backend final : public Backend {
 public:
  RegistryStore& registry() override { return registry_; }
  PortBackend& ports() override { return ports_; }
  std::string serial(std::uint16_t base) const override { return BaseAddressSerial(base); }
  bool inUse(std::uint16_t base, std::size_t /*record*/) override {
    return Acces32Ports::Held(base);
  }

 private:
  WindowsRegistryStore registry_;
  Acces32Ports ports_;
};

}  // namespace board::win32
