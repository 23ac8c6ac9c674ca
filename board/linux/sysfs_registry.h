// The driver's registry data on Linux, read from sysfs: the key of the driver's parameters
// exists, NumDevices (REG_DWORD) counts the PCI functions whose Base Address Register 2 is an
// I/O region in the kernel's resource table (what the driver of an I/O board would list), and
// PCICommonConfig (REG_BINARY) holds the first 64 bytes of each one's configuration space,
// back to back, in bus address order. Every user may read these bytes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "board/linux/pci_sysfs.h"
#include "board/registry.h"

namespace board::sysfs {

class SysfsRegistryStore final : public RegistryStore {
 public:
  // functions: the functions that can be the board, shared with the port backend so that a
  // record number names the same function in both.
  explicit SysfsRegistryStore(PciFunctionSnapshot& functions) : functions_(functions) {}

  // The parameters key holds the functions of the snapshot; no other key exists. Nothing when
  // the devices folder cannot be listed.
  std::unique_ptr<RegistryKey> openKey(const std::string& path) override;

 private:
  PciFunctionSnapshot& functions_;
};

}  // namespace board::sysfs
