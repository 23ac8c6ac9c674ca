// The driver's registry data on Linux, read from sysfs: the key of the driver's parameters
// exists, NumDevices (REG_DWORD) counts the PCI functions of the devices folder, and
// PCICommonConfig (REG_BINARY) holds the first 64 bytes of each function's configuration
// space, back to back, in bus address order. Every user may read these bytes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "board/registry.h"

namespace board::sysfs {

class SysfsRegistryStore final : public RegistryStore {
 public:
  // devices: the folder of the PCI functions (on a running system, the PCI bus's devices
  // folder of sysfs).
  explicit SysfsRegistryStore(std::filesystem::path devices) : devices_(std::move(devices)) {}

  // The parameters key holds the functions present when it is opened; no other key exists.
  // Nothing when the devices folder cannot be listed.
  std::unique_ptr<RegistryKey> openKey(const std::string& path) override;

 private:
  std::filesystem::path devices_;
};

}  // namespace board::sysfs
