// The registry store of karven.exe: the Windows registry under HKEY_LOCAL_MACHINE, opened for
// reading only, so that an ordinary account can read what the board vendor's driver stored.
#pragma once

#include <memory>
#include <string>

#include "board/registry.h"

namespace board::win32 {

class WindowsRegistryStore : public RegistryStore {
 public:
  // Opens HKEY_LOCAL_MACHINE\path with KEY_READ; nothing when the key is absent or refused.
  std::unique_ptr<RegistryKey> openKey(const std::string& path) override;
};

}  // namespace board::win32
