// The PCI functions as Linux shows them in sysfs: one folder per function, named by its bus
// address (domain:bus:device.function), holding its configuration space (config), its table
// of regions (resource: start, end and flags per line) and one file per base address register
// region (resource0 to resource5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace board::sysfs {

// Region type bits of the resource table, and the type of a region in I/O space.
inline constexpr std::uint64_t IORESOURCE_TYPE_BITS = 0x1F00;
inline constexpr std::uint64_t IORESOURCE_IO = 0x100;
// Lines 0 to 5 of the resource table are the base address registers; later lines are the
// expansion ROM and, on a bridge, the windows it forwards, which have no resource file.
inline constexpr int kBaseAddressRegisters = 6;
// The board's registers are the region of Base Address Register 2.
inline constexpr int kBoardRegisterBar = 2;
// The kernel writes a resource table of at most 17 lines of 57 characters.
inline constexpr std::size_t kResourceTableLimit = 4096;

// One file of a function's folder, opened as sysfs makes them: never through a symbolic link,
// never waiting (a FIFO opens at once and is then refused), and only a regular file.
class SysfsFile {
 public:
  SysfsFile() = default;
  SysfsFile(const SysfsFile&) = delete;
  SysfsFile& operator=(const SysfsFile&) = delete;
  SysfsFile(SysfsFile&& other) noexcept;
  SysfsFile& operator=(SysfsFile&& other) noexcept;
  ~SysfsFile();

  // access: O_RDONLY or O_RDWR. False, with the reason in why(), when the file cannot be had.
  bool open(const std::filesystem::path& path, int access);
  int fd() const { return fd_; }
  int error() const { return error_; }
  // Why the file could not be opened, as the operator reads it.
  std::string why() const;
  // Up to limit bytes from offset; nothing on a read failure.
  std::optional<std::string> read(std::size_t limit, std::size_t offset = 0) const;

 private:
  int fd_ = -1;
  int error_ = 0;
  bool notRegular_ = false;
};

// The folders of the PCI functions in a devices folder, in bus address order. Entries whose
// names are not bus addresses are left out. Nothing when the folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> ListPciFunctions(
    const std::filesystem::path& devices);

// One line of a resource table: first and last address and the region's flags.
struct ResourceLine {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t flags = 0;
  bool isIo() const { return (flags & IORESOURCE_TYPE_BITS) == IORESOURCE_IO; }
};

// Line bar of a function's resource table, read from its first kResourceTableLimit bytes.
// Nothing, with the reason in why, when the table cannot be read or that line is not there.
std::optional<ResourceLine> ReadResourceLine(const std::filesystem::path& function, int bar,
                                             std::string* why = nullptr);

// The PCI functions that can be the board: those whose Base Address Register 2 is an I/O
// region in the kernel's resource table, in bus address order. Listed once, at the first
// call, and kept: the driver's registry data and the port backend take their records from the
// same list, so a record number names the same function in both.
class PciFunctionSnapshot {
 public:
  explicit PciFunctionSnapshot(std::filesystem::path devices) : devices_(std::move(devices)) {}

  // Nothing when the devices folder cannot be listed.
  const std::optional<std::vector<std::filesystem::path>>& functions();

 private:
  std::filesystem::path devices_;
  bool listed_ = false;
  std::optional<std::vector<std::filesystem::path>> functions_;
};

}  // namespace board::sysfs
