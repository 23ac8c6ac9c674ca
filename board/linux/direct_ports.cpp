/*
 * Gives the process its own route to the I/O ports. A caller asks permitted(), then opens a range
 * with grant(), and only then uses out() and in(), because a port instruction on a port not
 * granted faults. Without port instructions, grant() returns ENOSYS.
 */
#include "board/linux/direct_ports.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define KARVEN_HAS_PORT_IO 1
#else
#define KARVEN_HAS_PORT_IO 0
#endif

namespace board::sysfs {

ProcessDirectPorts& ProcessDirectPorts::instance() {
  static ProcessDirectPorts ports;
  return ports;
}

bool ProcessDirectPorts::permitted() {
  // Pid 0 means the calling process. Version 3 splits the capability sets over two 32-bit words,
  // hence the array and the index.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

#if KARVEN_HAS_PORT_IO

int ProcessDirectPorts::grant(std::uint16_t first, std::uint16_t count) {
  return ::ioperm(first, count, 1) == 0 ? 0 : errno;
}

void ProcessDirectPorts::out(std::uint16_t port, std::uint8_t value) { outb(value, port); }

std::uint8_t ProcessDirectPorts::in(std::uint16_t port) { return inb(port); }

#else  // no I/O port instructions on this processor

int ProcessDirectPorts::grant(std::uint16_t, std::uint16_t) { return ENOSYS; }
void ProcessDirectPorts::out(std::uint16_t, std::uint8_t) {}
std::uint8_t ProcessDirectPorts::in(std::uint16_t) { return 0xFF; }

#endif

}  // namespace board::sysfs
