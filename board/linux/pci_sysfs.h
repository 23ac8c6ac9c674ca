// The PCI functions as Linux shows them in sysfs: one folder per function, named by its bus
// address (domain:bus:device.function), holding its configuration space (config), its table
// of regions (resource: start, end and flags per line) and one file per base address register
// region (resource0 to resource5).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace board::sysfs {

// Region flag of the resource table: the region lies in I/O space.
inline constexpr std::uint64_t IORESOURCE_IO = 0x100;
// Lines 0 to 5 of the resource table are the base address registers; later lines are the
// expansion ROM and, on a bridge, the windows it forwards, which have no resource file.
inline constexpr int kBaseAddressRegisters = 6;

// The folders of the PCI functions in a devices folder, in bus address order. Entries whose
// names are not bus addresses are left out. Nothing when the folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> ListPciFunctions(
    const std::filesystem::path& devices);

struct IoRegion {
  int bar = 0;  // the number of the region's resource file
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // last port of the region
};

// The I/O regions among a function's base address registers; empty when the resource table
// cannot be read.
std::vector<IoRegion> ReadIoRegions(const std::filesystem::path& function);

}  // namespace board::sysfs
