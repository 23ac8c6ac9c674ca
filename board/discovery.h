// Finding the board: the first PCI configuration record, in the driver's registry data, whose
// Device ID is one of the board's gives the base I/O address from Base Address Register 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Which board of several in one machine the operator asked for: the N-th record with an
// accepted Device ID (number from 1), or the PCI function at a bus address ("0000:05:00.0").
// Neither: the first record with an accepted Device ID, as a machine with one board has it.
struct BoardChoice {
  int number = 0;
  std::string address;
  bool any() const { return number == 0 && address.empty(); }
};

// "PCI-DIO24D/H number 2 not found.", "PCI-DIO24D/H not found at 0000:05:00.0.", or the
// message of a machine with one board.
std::string BoardNotFoundText(const BoardChoice& choice);

// The bus address of a configuration record where the backend knows one (Linux), else empty.
using RecordAddress = std::function<std::string(std::size_t record)>;

// The board chosen. Without a choice this is FindBoard(store). With one, the chosen record
// must carry an accepted Device ID and a base address, else BoardNotFoundText(choice) is
// raised; the registry's own failures are raised as without a choice.
FoundBoard FindBoard(RegistryStore& store, const BoardChoice& choice,
                     const RecordAddress& addressOf = {});

// One record with an accepted Device ID: its number among them (from 1), its record number
// (from 0), its Device ID and its base address (0 where it has none that fits).
struct BoardRecord {
  int number = 0;
  std::size_t record = 0;
  std::uint16_t deviceId = 0;
  std::uint16_t base = 0;
};

// Every record with an accepted Device ID, in stored order; the registry's own failures are
// raised.
std::vector<BoardRecord> ListBoards(RegistryStore& store);

// The board's base I/O address, never 0. Raises "PCI-DIO24D/H not found." when no board is
// found, and the registry's own failures when the records cannot be read.
std::uint16_t FindBoardBase(RegistryStore& store);

}  // namespace board
