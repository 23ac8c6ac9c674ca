/*
 * Helpers that work on text and numbers alone: a prefix length becomes a dotted mask, resolver
 * configuration yields its servers, and an address is tested by its leading text.
 */
#include "ui/network.h"

#include <cstdint>

namespace ui {

std::string Ipv4Mask(int prefix) {
  if (prefix < 0) prefix = 0;
  if (prefix > 32) prefix = 32;
  // Shifting 32 bits by 32 is undefined, so prefix 0 is handled apart. Prefix 20 shifts by 12,
  // giving 255.255.240.0.
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
         std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

std::vector<std::string> NameServers(std::string_view text) {
  std::vector<std::string> servers;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    constexpr std::string_view kKey = "nameserver";
    // The keyword must start the line and be followed by a blank; the size test keeps that index
    // in range.
    if (line.substr(0, kKey.size()) != kKey || line.size() == kKey.size() ||
        !blank(line[kKey.size()]))
      continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    std::size_t length = 0;
    // A comment sign ends the address even without a blank before it.
    while (length < line.size() && !blank(line[length]) && line[length] != '#' &&
           line[length] != ';')
      ++length;
    if (length > 0) servers.emplace_back(line.substr(0, length));
  }
  return servers;
}

bool IsAutoIp(const std::string& address) { return address.rfind("169.254.", 0) == 0; }

}  // namespace ui
