// The board's ports on Linux. At the first access the backend finds the PCI function whose
// I/O region holds the port and keeps one way of reaching that region for good:
//  1. the region's resource file in sysfs, one byte read or written at the port's offset into
//     the region: this reaches the board and nothing else, and a udev rule can give a group
//     access to it;
//  2. where that file cannot be opened and the process holds CAP_SYS_RAWIO: ioperm for the
//     board's registers only, then inb and outb;
//  3. otherwise the access fails with a message that tells how to grant access.
// A port outside every I/O region, or outside the region chosen, is refused and never touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "board/linux/direct_ports.h"
#include "board/ports.h"

namespace board::sysfs {

// The group that the package's udev rule gives access to the board's resource file.
inline constexpr const char* kAccessGroup = "karven";

class SysfsPortBackend final : public PortBackend {
 public:
  // devices: the folder of the PCI functions, as for SysfsRegistryStore; direct: how the
  // process reaches ports itself when the resource file cannot be opened.
  explicit SysfsPortBackend(std::filesystem::path devices,
                            DirectPorts& direct = ProcessDirectPorts::instance());
  SysfsPortBackend(const SysfsPortBackend&) = delete;
  SysfsPortBackend& operator=(const SysfsPortBackend&) = delete;
  ~SysfsPortBackend() override;

  void write(std::uint32_t port, std::uint8_t value) override;
  std::uint16_t read(std::uint32_t port) override;

 private:
  enum class Route { Undecided, ResourceFile, Direct };

  void choose(std::uint32_t port);
  void checkWindow(std::uint32_t port) const;
  [[noreturn]] void fail(const char* what, std::uint32_t port, int error) const;

  std::filesystem::path devices_;
  DirectPorts& direct_;
  Route route_ = Route::Undecided;
  int fd_ = -1;
  std::uint32_t start_ = 0;  // first port of the window reached
  std::uint32_t count_ = 0;  // ports in the window
};

}  // namespace board::sysfs
