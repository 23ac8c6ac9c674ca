#include "board/linux/sysfs_ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "board/discovery.h"
#include "board/exceptions.h"
#include "board/linux/pci_sysfs.h"

namespace board::sysfs {
namespace {

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(value));
  return text;
}

struct Holder {
  std::filesystem::path resourceFile;
  IoRegion region;
};

// The first function, in bus address order, with an I/O region that holds the port.
std::optional<Holder> FindRegion(const std::filesystem::path& devices, std::uint32_t port) {
  auto functions = ListPciFunctions(devices);
  if (!functions) return std::nullopt;
  for (const auto& function : *functions)
    for (const IoRegion& region : ReadIoRegions(function))
      if (port >= region.start && port <= region.end)
        return Holder{function / ("resource" + std::to_string(region.bar)), region};
  return std::nullopt;
}

}  // namespace

SysfsPortBackend::SysfsPortBackend(std::filesystem::path devices, DirectPorts& direct)
    : devices_(std::move(devices)), direct_(direct) {}

SysfsPortBackend::~SysfsPortBackend() {
  if (fd_ >= 0) ::close(fd_);
}

void SysfsPortBackend::write(std::uint32_t port, std::uint8_t value) {
  if (route_ == Route::Undecided) choose(port);
  checkWindow(port);
  if (route_ == Route::Direct) {
    direct_.out(static_cast<std::uint16_t>(port), value);
    return;
  }
  if (::pwrite(fd_, &value, 1, static_cast<off_t>(port - start_)) != 1)
    fail("write", port, errno);
}

std::uint16_t SysfsPortBackend::read(std::uint32_t port) {
  if (route_ == Route::Undecided) choose(port);
  checkWindow(port);
  if (route_ == Route::Direct) return direct_.in(static_cast<std::uint16_t>(port));
  std::uint8_t value = 0;
  if (::pread(fd_, &value, 1, static_cast<off_t>(port - start_)) != 1) fail("read", port, errno);
  return value;
}

void SysfsPortBackend::choose(std::uint32_t port) {
  auto holder = FindRegion(devices_, port);
  if (!holder)
    throw Exception("I/O port " + Hex(port) +
                    " lies in no I/O region of a PCI function; it is not accessed.");
  const IoRegion& region = holder->region;
  int fd = ::open(holder->resourceFile.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    fd_ = fd;
    start_ = static_cast<std::uint32_t>(region.start);
    count_ = static_cast<std::uint32_t>(region.end - region.start + 1);
    route_ = Route::ResourceFile;
    return;
  }
  int refusal = errno;
  if (direct_.permitted()) {
    // Only the board's registers, from its base address, are granted.
    std::uint64_t count = std::min<std::uint64_t>(region.end - region.start + 1,
                                                  kBoardRegisterSpan + 1u);
    if (region.start > 0xFFFF || region.start + count > 0x10000)
      fail("reach", port, ERANGE);
    if (int error = direct_.grant(static_cast<std::uint16_t>(region.start),
                                  static_cast<std::uint16_t>(count)))
      throw Exception("Cannot reach I/O port " + Hex(port) + ": ioperm for " +
                      Hex(region.start) + " to " + Hex(region.start + count - 1) +
                      " failed: " + std::strerror(error) + ".");
    start_ = static_cast<std::uint32_t>(region.start);
    count_ = static_cast<std::uint32_t>(count);
    route_ = Route::Direct;
    return;
  }
  throw Exception("Cannot reach I/O port " + Hex(port) + " of the board: " +
                  holder->resourceFile.string() + ": " + std::strerror(refusal) +
                  ". To allow it, add the user to the group \"" + kAccessGroup +
                  "\" (sudo adduser <name> " + kAccessGroup +
                  ") and log in again, so that the board's access rule applies; "
                  "or give the program the capability CAP_SYS_RAWIO "
                  "(setcap cap_sys_rawio+ep on the karven binary).");
}

void SysfsPortBackend::checkWindow(std::uint32_t port) const {
  if (port - start_ >= count_)
    throw Exception("I/O port " + Hex(port) + " lies outside the board's I/O ports " +
                    Hex(start_) + " to " + Hex(start_ + count_ - 1) + "; it is not accessed.");
}

void SysfsPortBackend::fail(const char* what, std::uint32_t port, int error) const {
  throw Exception(std::string("Cannot ") + what + " I/O port " + Hex(port) + ": " +
                  std::strerror(error) + ".");
}

}  // namespace board::sysfs
