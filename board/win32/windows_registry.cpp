/*
 * Reads registry values through the ANSI Win32 calls. openKey hands out a key object that owns its
 * HKEY and closes it when destroyed. A caller can size its buffer from info before it calls read;
 * failures come back as nullptr, nullopt or false.
 */
#include "board/win32/windows_registry.h"

#include <windows.h>

namespace board::win32 {
namespace {

class WindowsRegistryKey : public RegistryKey {
 public:
  explicit WindowsRegistryKey(HKEY key) : key_(key) {}
  WindowsRegistryKey(const WindowsRegistryKey&) = delete;
  WindowsRegistryKey& operator=(const WindowsRegistryKey&) = delete;
  ~WindowsRegistryKey() override { RegCloseKey(key_); }

  std::optional<RegValueInfo> info(const std::string& name) override {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return RegValueInfo{type, size};
  }

  bool read(const std::string& name, std::span<std::uint8_t> out) override {
    DWORD type = REG_NONE;
    // Goes in as the buffer's capacity: a value too long for a non-empty out makes read return
    // false.
    DWORD size = static_cast<DWORD>(out.size());
    return RegQueryValueExA(key_, name.c_str(), nullptr, &type, out.data(), &size) ==
           ERROR_SUCCESS;
  }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> WindowsRegistryStore::openKey(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return nullptr;
  return std::make_unique<WindowsRegistryKey>(key);
}

}  // namespace board::win32
