/*
 * Builds an in-memory registry that holds one PCI configuration record, laid out as board
 * discovery reads it.
 */
#include "console/SimRegistry.h"

#include <vector>

#include "board/discovery.h"

namespace console {

board::MemoryRegistryStore SimRegistry() {
  std::vector<std::uint8_t> record(board::kConfigRecordSize, 0);
  record[0x00] = 0x4F;  // Vendor ID 0x494F
  record[0x01] = 0x49;
  record[board::PCI_DEVICE_ID] = 0x60;  // Device ID 0x0E60
  record[board::PCI_DEVICE_ID + 1] = 0x0E;
  record[board::PCI_BASE_ADDRESS_2] = 0x01;  // 0x0000E001: I/O space at 0xE000
  record[board::PCI_BASE_ADDRESS_2 + 1] = 0xE0;
  board::MemoryRegistryStore store;
  // The count must cover the record bytes: discovery refuses a value longer than count times the
  // record size.
  store.setDword(board::kParametersKey, board::kNumDevicesValue, 1);
  store.setBinary(board::kParametersKey, board::kCommonConfigValue, std::move(record));
  return store;
}

}  // namespace console
