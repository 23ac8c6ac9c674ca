// The board's ports on Linux. Discovery's record names the board's PCI function; claim binds
// the backend to that function and locks it against a second program. At the first access
// the backend checks that the kernel lists the function's Base Address Register 2 as an I/O
// region that starts at the board's base address and holds all its registers, and keeps one
// way of reaching them for good:
//  1. the region's resource file in sysfs, one byte read or written at the port's offset into
//     the region: this reaches the board and nothing else, and a udev rule can give a group
//     access to it;
//  2. where that file cannot be opened and the process holds CAP_SYS_RAWIO (it runs as root):
//     ioperm for exactly the board's registers, then inb and outb;
//  3. otherwise the access fails with a message that tells how to grant access.
// A port outside the board's registers is refused and never touched; no other function's
// resource file is ever opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "board/linux/direct_ports.h"
#include "board/linux/pci_sysfs.h"
#include "board/ports.h"

namespace board::sysfs {

// The group that the package's udev rule gives access to the board's resource file.
inline constexpr const char* kAccessGroup = "karven";

// Whether another program holds the lock on a function's config file now: the lock is taken
// and released at once to see.
bool BoardLockHeld(const std::filesystem::path& function);

class SysfsPortBackend final : public PortBackend {
 public:
  // functions: the functions that can be the board, shared with the registry store; direct:
  // how the process reaches ports itself when the resource file cannot be opened.
  explicit SysfsPortBackend(PciFunctionSnapshot& functions,
                            DirectPorts& direct = ProcessDirectPorts::instance());
  SysfsPortBackend(const SysfsPortBackend&) = delete;
  SysfsPortBackend& operator=(const SysfsPortBackend&) = delete;
  ~SysfsPortBackend() override;

  // Binds the backend to the function of the record and takes an exclusive lock on its config
  // file, held until the backend is destroyed. Raises "KARVEN is already running on this
  // board (<function>)." when another holds it.
  void claim(std::uint16_t base, std::size_t record) override;
  void write(std::uint32_t port, std::uint8_t value) override;
  std::uint16_t read(std::uint32_t port) override;

 private:
  enum class Route { Undecided, ResourceFile, Direct };

  void choose(std::uint32_t port);
  void checkRegion() const;
  void checkWindow(std::uint32_t port) const;
  [[noreturn]] void fail(const char* what, std::uint32_t port, int error) const;

  PciFunctionSnapshot& functions_;
  DirectPorts& direct_;
  std::filesystem::path function_;  // the board's function, once claimed
  std::string name_;                // its bus address
  SysfsFile lock_;                  // its config file, locked
  std::uint32_t bar2_ = 0;          // Base Address Register 2 as the config file holds it
  bool bar2Known_ = false;
  std::uint16_t base_ = 0;
  Route route_ = Route::Undecided;
  SysfsFile registers_;      // the region's resource file, on that route
  std::uint32_t start_ = 0;  // first port of the region
  std::uint32_t count_ = 0;  // ports reached from the first: the board's registers
};

}  // namespace board::sysfs
