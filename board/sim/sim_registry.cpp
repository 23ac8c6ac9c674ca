#include "board/sim/sim_registry.h"

#include <vector>

#include "board/discovery.h"

namespace board::sim {

MemoryRegistryStore SimRegistry() {
  std::vector<std::uint8_t> record(kConfigRecordSize, 0);
  record[0x00] = 0x4F;  // Vendor ID 0x494F
  record[0x01] = 0x49;
  record[PCI_DEVICE_ID] = 0x60;  // Device ID 0x0E60
  record[PCI_DEVICE_ID + 1] = 0x0E;
  record[PCI_BASE_ADDRESS_2] = 0x01;  // 0x0000E001: I/O space at 0xE000
  record[PCI_BASE_ADDRESS_2 + 1] = 0xE0;
  MemoryRegistryStore store;
  store.setDword(kParametersKey, kNumDevicesValue, 1);
  store.setBinary(kParametersKey, kCommonConfigValue, std::move(record));
  return store;
}

}  // namespace board::sim
