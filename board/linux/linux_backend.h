// The board under Linux as a backend: the driver's registry data from the PCI functions in
// sysfs, the ports through the chosen function's I/O region, the base address as the serial.
#pragma once

#include <filesystem>

#include "board/backend.h"
#include "board/linux/pci_sysfs.h"
#include "board/linux/sysfs_ports.h"
#include "board/linux/sysfs_registry.h"

namespace board::sysfs {

inline constexpr const char* kPciDevices = "/sys/bus/pci/devices";

class LinuxBackend final : public Backend {
 public:
  explicit LinuxBackend(std::filesystem::path devices = kPciDevices)
      : functions_(std::move(devices)), registry_(functions_), ports_(functions_) {}

  RegistryStore& registry() override { return registry_; }
  PortBackend& ports() override { return ports_; }
  std::string serial(std::uint16_t base) const override { return BaseAddressSerial(base); }
  std::string address(std::size_t record) override {
    const auto& functions = functions_.functions();
    if (!functions || record >= functions->size()) return {};
    return (*functions)[record].filename().string();
  }
  bool inUse(std::uint16_t /*base*/, std::size_t record) override {
    const auto& functions = functions_.functions();
    return functions && record < functions->size() && BoardLockHeld((*functions)[record]);
  }

 private:
  PciFunctionSnapshot functions_;
  SysfsRegistryStore registry_;
  SysfsPortBackend ports_;
};

}  // namespace board::sysfs
