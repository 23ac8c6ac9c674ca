/*
 * Drives the board's ports under Linux for one claimed PCI function. claim() locks the function
 * and notes its base, but touches no port; the first read or write calls choose(), which checks
 * the kernel's region table and settles on the resource file or on direct port access. Later
 * accesses reuse that route, and each one passes checkWindow() first. Failures are raised as
 * Exception with text meant for the operator.
 */
#include "board/linux/sysfs_ports.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "board/discovery.h"
#include "board/exceptions.h"

namespace board::sysfs {
namespace {

std::string Hex(std::uint64_t value, int digits = 4) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// A line of the resource table as the operator reads it.
std::string Describe(const ResourceLine& line) {
  if (line.start == 0 && line.end == 0 && line.flags == 0) return "no region";
  std::string range = Hex(line.start) + " to " + Hex(line.end);
  if (line.isIo()) return "the I/O region " + range;
  if ((line.flags & IORESOURCE_TYPE_BITS) == 0x200) return "the memory region " + range;
  return "the region " + range + " with flags " + Hex(line.flags);
}

}  // namespace

bool BoardLockHeld(const std::filesystem::path& function) {
  SysfsFile config;
  if (!config.open(function / "config", O_RDONLY)) return false;
  // LOCK_NB makes this a probe that does not wait. Only EWOULDBLOCK means that another open file
  // holds the lock; other failures count as not held.
  if (::flock(config.fd(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(config.fd(), LOCK_UN);
  return false;
}

SysfsPortBackend::SysfsPortBackend(PciFunctionSnapshot& functions, DirectPorts& direct)
    : functions_(functions), direct_(direct) {}

SysfsPortBackend::~SysfsPortBackend() = default;

void SysfsPortBackend::claim(std::uint16_t base, std::size_t record) {
  const auto& functions = functions_.functions();
  if (!functions || record >= functions->size())
    throw Exception("Configuration record " + std::to_string(record) +
                    " names no PCI function; no port is accessed.");
  std::filesystem::path function = (*functions)[record];
  std::string name = function.filename().string();
  // Every account may read config, so every account can take the lock; flock is per open
  // file, so a second backend in this process is refused as well.
  SysfsFile config;
  if (!config.open(function / "config", O_RDONLY))
    throw Exception("Cannot lock the board's PCI function " + name + ": config: " + config.why() +
                    ".");
  if (::flock(config.fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      throw Exception("KARVEN is already running on this board (" + name + ").");
    throw Exception("Cannot lock the board's PCI function " + name + ": " + std::strerror(errno) +
                    ".");
  }
  // The members change only once the lock is held, so a refused claim leaves them as they were.
  // Keeping the file in lock_ keeps the lock, since closing the descriptor would release it.
  function_ = std::move(function);
  name_ = std::move(name);
  lock_ = std::move(config);
  base_ = base;
  std::optional<std::string> bar = lock_.read(4, PCI_BASE_ADDRESS_2);
  bar2Known_ = bar && bar->size() == 4;
  bar2_ = 0;
  // The register is stored low byte first, so the bytes are joined from the last to the first: 01
  // E0 00 00 becomes 0x0000E001. The value serves only the message in checkRegion().
  if (bar2Known_)
    for (int i = 3; i >= 0; --i) bar2_ = bar2_ << 8 | static_cast<std::uint8_t>((*bar)[i]);
}

void SysfsPortBackend::write(std::uint32_t port, std::uint8_t value) {
  if (route_ == Route::Undecided) choose(port);
  checkWindow(port);
  if (route_ == Route::Direct) {
    direct_.out(static_cast<std::uint16_t>(port), value);
    return;
  }
  // Offsets in the resource file count from the region's start: with base 0xE000, port 0xE003 is
  // offset 3.
  if (::pwrite(registers_.fd(), &value, 1, static_cast<off_t>(port - start_)) != 1)
    fail("write", port, errno);
}

std::uint16_t SysfsPortBackend::read(std::uint32_t port) {
  if (route_ == Route::Undecided) choose(port);
  checkWindow(port);
  if (route_ == Route::Direct) return direct_.in(static_cast<std::uint16_t>(port));
  std::uint8_t value = 0;
  if (::pread(registers_.fd(), &value, 1, static_cast<off_t>(port - start_)) != 1)
    fail("read", port, errno);
  return value;
}

void SysfsPortBackend::checkRegion() const {
  std::string why;
  std::optional<ResourceLine> line = ReadResourceLine(function_, kBoardRegisterBar, &why);
  const std::uint32_t last = std::uint32_t{base_} + kBoardRegisterSpan;
  // The region must start exactly at the claimed base, because file offsets are taken from it, and
  // must reach the last register without leaving the 16-bit port space.
  if (line && line->isIo() && line->start == base_ && line->end >= last && line->end <= 0xFFFF)
    return;
  std::string listed = line ? Describe(*line) : "no readable region (" + why + ")";
  std::string bar = bar2Known_ ? "reads " + Hex(bar2_, 8) : "gives " + Hex(base_);
  throw Exception(
      "The board's PCI function " + name_ + " cannot be driven: its Base Address Register 2 " +
      bar + ", and the kernel lists " + listed + " for it, not an I/O region from " + Hex(base_) +
      " holding the board's ports " + Hex(base_) + " to " + Hex(last) + ". No port is accessed.");
}

// Each failure is raised before route_ is set, so the next access goes through all the checks
// again.
void SysfsPortBackend::choose(std::uint32_t port) {
  if (function_.empty())
    throw Exception("I/O port " + Hex(port) + " is not accessed: no board was claimed.");
  checkRegion();
  const std::filesystem::path file = function_ / ("resource" + std::to_string(kBoardRegisterBar));
  // The resource file comes first, as it needs only file permission; direct access is tried when
  // the file cannot be opened.
  if (registers_.open(file, O_RDWR)) {
    start_ = base_;
    count_ = kBoardRegisterSpan + 1u;
    route_ = Route::ResourceFile;
    return;
  }
  if (direct_.permitted()) {
    // The span is the offset of the last register, so the number of ports is one more.
    if (int error = direct_.grant(base_, kBoardRegisterSpan + 1u))
      throw Exception("Cannot reach I/O port " + Hex(port) + ": ioperm for " + Hex(base_) + " to " +
                      Hex(base_ + kBoardRegisterSpan) + " failed: " + std::strerror(error) + ".");
    start_ = base_;
    count_ = kBoardRegisterSpan + 1u;
    route_ = Route::Direct;
    return;
  }
  throw Exception("Cannot reach I/O port " + Hex(port) + " of the board: " + file.string() + ": " +
                  registers_.why() + ". To allow it, add the user to the group \"" + kAccessGroup +
                  "\" (sudo adduser <name> " + kAccessGroup +
                  ") and log in again, so that the board's access rule applies.");
}

void SysfsPortBackend::checkWindow(std::uint32_t port) const {
  // The subtraction is unsigned, so one comparison covers both ends: with start 0xE000, port
  // 0xDFFF wraps to 0xFFFFFFFF and is refused. A count of 0 would refuse every port.
  if (port - start_ >= count_)
    throw Exception("I/O port " + Hex(port) + " lies outside the board's I/O ports " + Hex(start_) +
                    " to " + Hex(start_ + count_ - 1) + "; it is not accessed.");
}

void SysfsPortBackend::fail(const char* what, std::uint32_t port, int error) const {
  throw Exception(std::string("Cannot ") + what + " I/O port " + Hex(port) + ": " +
                  std::strerror(error) + ".");
}

}  // namespace board::sysfs
