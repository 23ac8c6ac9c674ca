#include "ui/network.h"

#include <cstdint>

namespace ui {

std::string Ipv4Mask(int prefix) {
  if (prefix < 0) prefix = 0;
  if (prefix > 32) prefix = 32;
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
         std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

bool IsAutoIp(const std::string& address) { return address.rfind("169.254.", 0) == 0; }

}  // namespace ui
