// Direct port access by the process itself: allowed only with CAP_SYS_RAWIO, and then only
// for the ports that ioperm has granted (never iopl, which would open every port).
#pragma once

#include <cstdint>

namespace board::sysfs {

class DirectPorts {
 public:
  virtual ~DirectPorts() = default;
  // True when the process holds CAP_SYS_RAWIO in its effective set.
  virtual bool permitted() = 0;
  // Grants access to count ports from first; 0 on success, otherwise the errno.
  virtual int grant(std::uint16_t first, std::uint16_t count) = 0;
  virtual void out(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t in(std::uint16_t port) = 0;
};

// The process's own capability and I/O permission bitmap, with inb and outb.
class ProcessDirectPorts final : public DirectPorts {
 public:
  // The one instance: the permission bitmap belongs to the process.
  static ProcessDirectPorts& instance();

  bool permitted() override;
  int grant(std::uint16_t first, std::uint16_t count) override;
  void out(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t in(std::uint16_t port) override;

 private:
  ProcessDirectPorts() = default;
};

}  // namespace board::sysfs
