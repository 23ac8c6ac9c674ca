/*
 * Answers registry queries from sysfs. Opening the key copies the snapshot's function list, so the
 * count, the value length and the record order agree for as long as that key is open. The
 * configuration bytes are not kept: each read of the binary value opens the config files again.
 */
#include "board/linux/sysfs_registry.h"

#include <fcntl.h>

#include <cstring>
#include <vector>

#include "board/discovery.h"
#include "board/linux/pci_sysfs.h"

namespace board::sysfs {
namespace {

// The first 64 bytes of a function's configuration space; false when they cannot be had
// (no readable config file, not a regular file, or a shorter one).
bool ReadConfigHeader(const std::filesystem::path& function, std::uint8_t* out) {
  SysfsFile config;
  if (!config.open(function / "config", O_RDONLY)) return false;
  std::optional<std::string> header = config.read(kConfigRecordSize);
  if (!header || header->size() != kConfigRecordSize) return false;
  std::memcpy(out, header->data(), kConfigRecordSize);
  return true;
}

class SysfsParametersKey final : public RegistryKey {
 public:
  explicit SysfsParametersKey(std::vector<std::filesystem::path> functions)
      : functions_(std::move(functions)) {}

  std::optional<RegValueInfo> info(const std::string& name) override {
    if (name == kNumDevicesValue) return RegValueInfo{kRegDword, 4};
    // The length comes from the function count alone, so it can be reported even when a config
    // file later proves unreadable.
    if (name == kCommonConfigValue)
      return RegValueInfo{kRegBinary, functions_.size() * kConfigRecordSize};
    return std::nullopt;
  }

  bool read(const std::string& name, std::span<std::uint8_t> out) override {
    if (name == kNumDevicesValue) {
      if (out.size() < 4) return false;
      auto count = static_cast<std::uint32_t>(functions_.size());
      // Least significant byte first, the order TRegistry::ReadInteger expects: 3 functions give
      // 03 00 00 00.
      for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(count >> (8 * i));
      return true;
    }
    if (name == kCommonConfigValue) {
      if (out.size() < functions_.size() * kConfigRecordSize) return false;
      // Record i starts at byte i * 64. One unreadable function fails the whole value, and earlier
      // records may already be in out.
      for (std::size_t i = 0; i < functions_.size(); ++i)
        if (!ReadConfigHeader(functions_[i], out.data() + i * kConfigRecordSize)) return false;
      return true;
    }
    return false;
  }

 private:
  std::vector<std::filesystem::path> functions_;
};

}  // namespace

std::unique_ptr<RegistryKey> SysfsRegistryStore::openKey(const std::string& path) {
  if (path != kParametersKey) return nullptr;
  const auto& functions = functions_.functions();
  if (!functions) return nullptr;
  return std::make_unique<SysfsParametersKey>(*functions);
}

}  // namespace board::sysfs
