/*
 * TRegistry turns a key's raw bytes into checked values, and MemoryRegistryStore supplies such
 * keys from nested maps. A read first asks info for type and length and only then fetches the
 * bytes, so a mismatch is refused before the caller's buffer is touched. With no key open a value
 * counts as absent: ReadInteger raises, ReadBinaryData returns 0.
 */
#include "board/registry.h"

#include <algorithm>
#include <cstring>

#include "board/exceptions.h"

namespace board {
namespace {

[[noreturn]] void failedToGet(const std::string& name) {
  throw ERegistryException("Failed to get data for '" + name + "'");
}

[[noreturn]] void invalidType(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

// Refers to the store's own map, so the store must outlive the key, and a later setValue on the
// same key shows through it.
class MemoryKey : public RegistryKey {
 public:
  explicit MemoryKey(const std::map<std::string, MemoryRegistryStore::Value>& values)
      : values_(values) {}

  std::optional<RegValueInfo> info(const std::string& name) override {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return RegValueInfo{it->second.type, it->second.bytes.size()};
  }

  bool read(const std::string& name, std::span<std::uint8_t> out) override {
    auto it = values_.find(name);
    if (it == values_.end() || !it->second.readable || out.size() < it->second.bytes.size())
      return false;
    std::copy(it->second.bytes.begin(), it->second.bytes.end(), out.begin());
    return true;
  }

 private:
  const std::map<std::string, MemoryRegistryStore::Value>& values_;
};

}  // namespace

bool TRegistry::OpenKey(const std::string& path) {
  // The old key goes first, so a failed open leaves no key open instead of the previous one.
  CloseKey();
  key_ = store_.openKey(path);
  return key_ != nullptr;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) {
  std::optional<RegValueInfo> info;
  if (key_) info = key_->info(name);
  if (!info) failedToGet(name);
  if (info->type != kRegDword) invalidType(name);
  std::uint8_t bytes[4] = {};
  if (info->size != sizeof bytes || !key_->read(name, bytes)) failedToGet(name);
  // Least significant byte first: 02 01 00 00 gives 258. FF FF FF FF becomes -1 in the signed
  // result.
  std::uint32_t value =
      bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(value);
}

std::size_t TRegistry::ReadBinaryData(const std::string& name, void* buffer, std::size_t size) {
  std::optional<RegValueInfo> info;
  if (key_) info = key_->info(name);
  if (!info) return 0;
  // A value shorter than the buffer is accepted; a longer one raises the same error as a refused
  // type.
  bool bytesType = info->type != kRegSz && info->type != kRegExpandSz && info->type != kRegDword;
  if (!bytesType || info->size > size) invalidType(name);
  if (!key_->read(name, std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), size)))
    failedToGet(name);
  // The value's own length, which can be less than size.
  return info->size;
}

void MemoryRegistryStore::setValue(const std::string& key, const std::string& name, Value value) {
  keys_[key][name] = std::move(value);
}

void MemoryRegistryStore::setDword(const std::string& key, const std::string& name,
                                   std::uint32_t value) {
  setValue(key, name,
           {kRegDword,
            {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}});
}

void MemoryRegistryStore::setBinary(const std::string& key, const std::string& name,
                                    std::vector<std::uint8_t> bytes) {
  setValue(key, name, {kRegBinary, std::move(bytes)});
}

std::unique_ptr<RegistryKey> MemoryRegistryStore::openKey(const std::string& path) {
  auto it = keys_.find(path);
  if (it == keys_.end()) return nullptr;
  return std::make_unique<MemoryKey>(it->second);
}

}  // namespace board
