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
  {
    TRegistry registry(store);
    registry.OpenKey(kParametersKey);
    std::int32_t count = ReadRecordCount(registry);
    if (count > kMaxConfigRecords)
      throw Exception("NumDevices is " + std::to_string(count) +
                      ", more PCI functions than one PCI segment holds (at most " +
                      std::to_string(kMaxConfigRecords) + "); the driver's data is damaged");
    std::vector<std::uint8_t> records;
    if (count > 0) {
      records.assign(static_cast<std::size_t>(count) * kConfigRecordSize, 0);
      registry.ReadBinaryData(kCommonConfigValue, records.data(), records.size());
    }
    for (std::size_t at = 0; at < records.size(); at += kConfigRecordSize) {
      const std::uint8_t* config = records.data() + at;
      if (!IsAcceptedDeviceId(ReadU16(config + PCI_DEVICE_ID))) continue;
      base = ReadU16(config + PCI_BASE_ADDRESS_2) & 0xFFFE;
      record = at / kConfigRecordSize;
      // The registers must lie inside the 16-bit I/O space; ports never wrap around.
      if (base > 0xFFFF - kBoardRegisterSpan) base = 0;
      break;
    }
  }
  if (base == 0) throw Exception(kBoardNotFound);
  return {base, record};
}

std::uint16_t FindBoardBase(RegistryStore& store) { return FindBoard(store).base; }

}  // namespace board
