// Finding the board: the first PCI configuration record, in the driver's registry data, whose
// Device ID is one of the board's gives the base I/O address from Base Address Register 2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/registers.h"
#include "board/registry.h"

namespace board {

inline constexpr const char* kParametersKey = "Software\\PCIFIND\\NTioPCI\\Parameters";
inline constexpr const char* kNumDevicesValue = "NumDevices";
inline constexpr const char* kCommonConfigValue = "PCICommonConfig";
inline constexpr const char* kBoardNotFound = "PCI-DIO24D/H not found.";

// One record: the first 64 bytes of a function's PCI configuration space (type 0 header).
inline constexpr std::size_t kConfigRecordSize = 64;
inline constexpr std::size_t PCI_DEVICE_ID = 0x02;
inline constexpr std::size_t PCI_BASE_ADDRESS_2 = 0x18;

// One PCI segment holds 256 buses of 32 devices of 8 functions.
inline constexpr std::int32_t kMaxConfigRecords = 65536;

bool IsAcceptedDeviceId(std::uint16_t deviceId);

// The board that discovery chose: its base I/O address (never 0) and the number of its
// configuration record, counted from 0.
struct FoundBoard {
  std::uint16_t base = 0;
  std::size_t record = 0;
};

// The board's base I/O address and record. Raises "PCI-DIO24D/H not found." when no board is
// found, and the registry's own failures when the records cannot be read.
FoundBoard FindBoard(RegistryStore& store);

// The board's base I/O address, never 0. Raises "PCI-DIO24D/H not found." when no board is
// found, and the registry's own failures when the records cannot be read.
std::uint16_t FindBoardBase(RegistryStore& store);

}  // namespace board
