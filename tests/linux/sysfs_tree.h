// A sysfs devices folder made in a temporary folder: one folder per PCI function with its
// configuration space, its resource table and a region-sized resource file per I/O region.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace linuxtest {

inline constexpr std::uint64_t kIoFlags = 0x40101;      // I/O space, sized
inline constexpr std::uint64_t kMemoryFlags = 0x40200;  // memory space

struct Region {
  int line = 0;  // line of the resource table: 0 to 5 the base address registers, 7 on a
                 // bridge its I/O window
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t flags = kIoFlags;
};

class SysfsTree {
 public:
  // What a resource file holds until something writes it.
  static constexpr std::uint8_t kUntouched = 0xA5;

  SysfsTree();
  ~SysfsTree();
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  const std::filesystem::path& devices() const { return devices_; }

  // Adds the function at a bus address with a 256-byte configuration space (device ID and Base
  // Address Register 2 set, the other bytes a pattern of its own). Each I/O region among lines
  // 0 to 5 gets its resource file; a linked function lives elsewhere and the devices folder
  // holds a symbolic link to it, as sysfs does.
  std::filesystem::path addFunction(const std::string& address, std::uint16_t deviceId,
                                    std::uint32_t bar2, const std::vector<Region>& regions = {},
                                    bool linked = false);

  // The first 64 bytes of a function's configuration space.
  std::vector<std::uint8_t> header(const std::string& address) const;
  // Every byte of a resource file.
  std::vector<std::uint8_t> resource(const std::string& address, int bar) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path devices_;
};

// Every file opened in the folders watched, from the moment each is watched.
class OpenWatch {
 public:
  OpenWatch();
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  void watch(const std::filesystem::path& folder);
  // The files opened since, as "<folder name>/<file name>".
  std::vector<std::string> opened();

 private:
  int fd_ = -1;
  std::map<int, std::string> folders_;
  std::vector<std::string> opened_;
};

}  // namespace linuxtest
