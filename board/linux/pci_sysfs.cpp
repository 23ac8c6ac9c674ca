#include "board/linux/pci_sysfs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>

namespace board::sysfs {
namespace {

struct BusAddress {
  unsigned long domain = 0;
  unsigned bus = 0;
  unsigned device = 0;
  unsigned function = 0;
  auto key() const { return std::tie(domain, bus, device, function); }
};

// A hexadecimal field of the resource table, as "0x000000000000e000".
std::optional<std::uint64_t> ParseHex(const std::string& field) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(field.c_str(), &end, 16);
  if (field.empty() || *end != '\0') return std::nullopt;
  return value;
}

std::optional<BusAddress> ParseBusAddress(const std::string& name) {
  BusAddress a;
  int used = 0;
  if (std::sscanf(name.c_str(), "%lx:%x:%x.%x%n", &a.domain, &a.bus, &a.device, &a.function,
                  &used) != 4 ||
      static_cast<std::size_t>(used) != name.size())
    return std::nullopt;
  return a;
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> ListPciFunctions(
    const std::filesystem::path& devices) {
  std::error_code error;
  std::filesystem::directory_iterator it(devices, error);
  if (error) return std::nullopt;
  std::vector<std::pair<BusAddress, std::filesystem::path>> found;
  for (const auto& entry : it) {
    if (auto address = ParseBusAddress(entry.path().filename().string()))
      found.emplace_back(*address, entry.path());
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first.key() < b.first.key(); });
  std::vector<std::filesystem::path> functions;
  for (auto& f : found) functions.push_back(std::move(f.second));
  return functions;
}

std::vector<IoRegion> ReadIoRegions(const std::filesystem::path& function) {
  std::vector<IoRegion> regions;
  std::ifstream table(function / "resource");
  std::string line;
  for (int bar = 0; bar < kBaseAddressRegisters && std::getline(table, line); ++bar) {
    std::istringstream fields(line);
    std::string start, end, flags;
    fields >> start >> end >> flags;
    auto first = ParseHex(start), last = ParseHex(end), bits = ParseHex(flags);
    if (first && last && bits && (*bits & IORESOURCE_IO) && *last >= *first)
      regions.push_back({bar, *first, *last});
  }
  return regions;
}

}  // namespace board::sysfs
