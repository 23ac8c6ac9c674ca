/*
 * Finds boards among the PCI configuration records stored in the registry data. ReadRecords loads
 * all records into one byte block, and the searches walk it in steps of kConfigRecordSize, so a
 * record number is its offset divided by that size. FindBoard stops at one record and raises when
 * it has no usable base, while ListBoards also reports boards whose base is 0.
 */
#include "board/discovery.h"

#include <string>
#include <vector>

#include "board/exceptions.h"

namespace board {
namespace {

std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::int32_t ReadRecordCount(TRegistry& registry) {
  try {
    return registry.ReadInteger(kNumDevicesValue);
  } catch (const ERegistryException&) {
    return 0;  // no readable count: no records
  }
}

std::vector<std::uint8_t> ReadRecords(RegistryStore& store) {
  TRegistry registry(store);
  registry.OpenKey(kParametersKey);
  std::int32_t count = ReadRecordCount(registry);
  // The limit is checked before the count sizes the buffer; 65536 records of 64 bytes make 4 MiB.
  // A negative count passes here and gives no records.
  if (count > kMaxConfigRecords)
    throw Exception("NumDevices is " + std::to_string(count) +
                    ", more PCI functions than one PCI segment holds (at most " +
                    std::to_string(kMaxConfigRecords) + "); the driver's data is damaged");
  std::vector<std::uint8_t> records;
  if (count > 0) {
    // Zero filling means a record left unwritten reads as Device ID 0, which is not accepted.
    records.assign(static_cast<std::size_t>(count) * kConfigRecordSize, 0);
    registry.ReadBinaryData(kCommonConfigValue, records.data(), records.size());
  }
  return records;
}

// The low 16 bits of Base Address Register 2, bit 0 cleared; 0 where the registers would not
// lie inside the 16-bit I/O space (ports never wrap around).
std::uint16_t RecordBase(const std::uint8_t* config) {
  // Bit 0 of an I/O base address register is its type flag, so a stored 0xE001 gives base 0xE000.
  const std::uint16_t base = ReadU16(config + PCI_BASE_ADDRESS_2) & 0xFFFE;
  return base > 0xFFFF - kBoardRegisterSpan ? 0 : base;
}

}  // namespace

bool IsAcceptedDeviceId(std::uint16_t deviceId) {
  switch (deviceId) {
    case 0x0C50:
    case 0x0C51:
    case 0x0E51:
    case 0x0E52:
    case 0x0E60: return true;
    default: return false;
  }
}

FoundBoard FindBoard(RegistryStore& store) {
  std::uint16_t base = 0;
  std::size_t record = 0;
  const std::vector<std::uint8_t> records = ReadRecords(store);
  for (std::size_t at = 0; at < records.size(); at += kConfigRecordSize) {
    const std::uint8_t* config = records.data() + at;
    if (!IsAcceptedDeviceId(ReadU16(config + PCI_DEVICE_ID))) continue;
    base = RecordBase(config);
    record = at / kConfigRecordSize;
    // The first accepted Device ID decides, even if its base is 0; later records are then not
    // tried.
    break;
  }
  if (base == 0) throw Exception(kBoardNotFound);
  return {base, record};
}

std::vector<BoardRecord> ListBoards(RegistryStore& store) {
  std::vector<BoardRecord> boards;
  const std::vector<std::uint8_t> records = ReadRecords(store);
  for (std::size_t at = 0; at < records.size(); at += kConfigRecordSize) {
    const std::uint8_t* config = records.data() + at;
    const std::uint16_t deviceId = ReadU16(config + PCI_DEVICE_ID);
    if (!IsAcceptedDeviceId(deviceId)) continue;
    boards.push_back({static_cast<int>(boards.size()) + 1, at / kConfigRecordSize, deviceId,
                      RecordBase(config)});
  }
  return boards;
}

std::string BoardNotFoundText(const BoardChoice& choice) {
  if (!choice.address.empty()) return "PCI-DIO24D/H not found at " + choice.address + ".";
  if (choice.number > 0)
    return "PCI-DIO24D/H number " + std::to_string(choice.number) + " not found.";
  return kBoardNotFound;
}

FoundBoard FindBoard(RegistryStore& store, const BoardChoice& choice,
                     const RecordAddress& addressOf) {
  if (choice.any()) return FindBoard(store);
  for (const BoardRecord& board : ListBoards(store)) {
    // An address takes precedence over a number. Without an addressOf function, no record matches
    // an address.
    const bool chosen = choice.address.empty()
                            ? board.number == choice.number
                            : addressOf && addressOf(board.record) == choice.address;
    if (!chosen) continue;
    if (board.base == 0) break;
    return {board.base, board.record};
  }
  throw Exception(BoardNotFoundText(choice));
}

std::uint16_t FindBoardBase(RegistryStore& store) { return FindBoard(store).base; }

}  // namespace board
