// Board discovery over arbitrary driver data. The input is decoded as
//   byte 0       bit 0: the key exists; bit 1: NumDevices exists; bit 2: PCICommonConfig
//                exists; bit 3: NumDevices unreadable; bit 4: PCICommonConfig unreadable
//   byte 1       NumDevices's type
//   byte 2       NumDevices's length, 0 to 8
//   bytes 3-10   NumDevices's bytes (the first "length" of them)
//   byte 11      PCICommonConfig's type
//   bytes 12-13  zero records in front of the record bytes (little-endian, low 10 bits)
//   the rest     PCICommonConfig's record bytes
// Discovery must end in a base address taken from the first record with an accepted Device ID
// or in one of the failures a damaged or missing installation gives, and must make exactly
// one record buffer of NumDevices * 64 bytes, never more than 65536 records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/discovery.h"
#include "board/exceptions.h"
#include "board/registry.h"
#include "fuzz/check.h"

namespace {

constexpr std::size_t kHeaderSize = 14;
constexpr std::uint16_t kBoardIds[] = {0x0C50, 0x0C51, 0x0E51, 0x0E52, 0x0E60};

// Passes every access through to a store and keeps the size of each buffer that the records
// value is read into.
class RecordingStore : public board::RegistryStore {
 public:
  explicit RecordingStore(board::RegistryStore& inner) : inner_(inner) {}

  std::unique_ptr<board::RegistryKey> openKey(const std::string& path) override {
    std::unique_ptr<board::RegistryKey> key = inner_.openKey(path);
    if (!key) return nullptr;
    return std::make_unique<Key>(std::move(key), recordReads);
  }

  std::vector<std::size_t> recordReads;

 private:
  class Key : public board::RegistryKey {
   public:
    Key(std::unique_ptr<board::RegistryKey> inner, std::vector<std::size_t>& reads)
        : inner_(std::move(inner)), reads_(reads) {}
    std::optional<board::RegValueInfo> info(const std::string& name) override {
      return inner_->info(name);
    }
    bool read(const std::string& name, std::span<std::uint8_t> out) override {
      if (name == board::kCommonConfigValue) reads_.push_back(out.size());
      return inner_->read(name, out);
    }

   private:
    std::unique_ptr<board::RegistryKey> inner_;
    std::vector<std::size_t>& reads_;
  };

  board::RegistryStore& inner_;
};

struct Installation {
  bool key = false;
  std::optional<board::MemoryRegistryStore::Value> numDevices;
  std::optional<board::MemoryRegistryStore::Value> records;
};

Installation Decode(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[kHeaderSize] = {};
  std::memcpy(header, data, size < kHeaderSize ? size : kHeaderSize);
  Installation in;
  in.key = header[0] & 0x01;
  if (header[0] & 0x02) {
    std::size_t length = header[2] % 9;
    in.numDevices = board::MemoryRegistryStore::Value{
        header[1], std::vector<std::uint8_t>(header + 3, header + 3 + length), !(header[0] & 0x08)};
  }
  if (header[0] & 0x04) {
    std::size_t lead = ((header[12] | header[13] << 8) & 0x3FF) * board::kConfigRecordSize;
    std::vector<std::uint8_t> bytes(lead, 0);
    if (size > kHeaderSize) bytes.insert(bytes.end(), data + kHeaderSize, data + size);
    in.records = board::MemoryRegistryStore::Value{header[11], std::move(bytes), !(header[0] & 0x10)};
  }
  return in;
}

// What a faithful discovery ends in: a base address or the failure's message.
struct Outcome {
  std::uint16_t base = 0;
  std::string message;
  std::int64_t count = 0;  // the record count discovery must work with
  std::size_t reads = 0;   // reads of the records value
};

std::uint16_t Le16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  auto byte = [&](std::size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0; };
  return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
}

Outcome Expect(const Installation& in) {
  Outcome out;
  const auto& nd = in.numDevices;
  if (in.key && nd && nd->type == board::kRegDword && nd->bytes.size() == 4 && nd->readable) {
    std::uint32_t raw = nd->bytes[0] | nd->bytes[1] << 8 | nd->bytes[2] << 16 |
                        static_cast<std::uint32_t>(nd->bytes[3]) << 24;
    out.count = static_cast<std::int32_t>(raw);
  }
  if (out.count > 65536) {
    out.message = "NumDevices is " + std::to_string(out.count) + ",";
    return out;
  }
  const auto& rec = in.records;
  if (out.count > 0 && in.key && rec) {
    const std::uint32_t t = rec->type;
    if (t == board::kRegSz || t == board::kRegExpandSz || t == board::kRegDword ||
        rec->bytes.size() > static_cast<std::size_t>(out.count) * 64) {
      out.message = "Invalid data type for 'PCICommonConfig'";
      return out;
    }
    out.reads = 1;
    if (!rec->readable) {
      out.message = "Failed to get data for 'PCICommonConfig'";
      return out;
    }
    for (std::int64_t r = 0; r < out.count && static_cast<std::size_t>(r * 64) < rec->bytes.size(); ++r) {
      std::uint16_t id = Le16(rec->bytes, r * 64 + 2);
      bool accepted = false;
      for (std::uint16_t board : kBoardIds) accepted = accepted || id == board;
      if (!accepted) continue;
      std::uint32_t base = Le16(rec->bytes, r * 64 + 0x18) & ~1u;
      if (base != 0 && base + 0x1B <= 0xFFFF) out.base = static_cast<std::uint16_t>(base);
      break;
    }
  }
  if (out.base == 0) out.message = "PCI-DIO24D/H not found.";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Installation in = Decode(data, size);
  const Outcome expected = Expect(in);

  board::MemoryRegistryStore memory;
  // Without the key the values lie one level up, where discovery must not look.
  const std::string key = in.key ? board::kParametersKey : "Software\\PCIFIND\\NTioPCI";
  memory.setDword(key, "Unrelated", 1);
  if (in.numDevices) memory.setValue(key, board::kNumDevicesValue, std::move(*in.numDevices));
  if (in.records) memory.setValue(key, board::kCommonConfigValue, std::move(*in.records));
  RecordingStore store(memory);
  Outcome got;
  try {
    got.base = board::FindBoardBase(store);
  } catch (const board::Exception& e) {
    got.message = e.what();
  }

  for (std::size_t bytes : store.recordReads) {
    FUZZ_CHECK(bytes == static_cast<std::size_t>(expected.count) * 64 && bytes <= 65536 * 64,
               "record buffer of %zu bytes for a count of %lld", bytes,
               static_cast<long long>(expected.count));
  }
  FUZZ_CHECK(store.recordReads.size() == expected.reads, "%zu reads of the records, expected %zu",
             store.recordReads.size(), expected.reads);

  if (expected.base != 0) {
    FUZZ_CHECK(got.base == expected.base, "base 0x%04X, expected 0x%04X (failure '%s')",
               got.base, expected.base, got.message.c_str());
  } else if (expected.message.back() == ',') {
    FUZZ_CHECK(got.message.rfind(expected.message, 0) == 0, "failure '%s', expected '%s...'",
               got.message.c_str(), expected.message.c_str());
  } else {
    FUZZ_CHECK(got.message == expected.message, "failure '%s' (base 0x%04X), expected '%s'",
               got.message.c_str(), got.base, expected.message.c_str());
  }
  if (got.base != 0) {
    FUZZ_CHECK((got.base & 1) == 0 && got.base + 0x1B <= 0xFFFF, "base 0x%04X", got.base);
  }
  return 0;
}
