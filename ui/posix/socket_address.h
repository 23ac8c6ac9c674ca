// Socket addresses of the POSIX programs, the same for the listener and the blocking exchange.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace ui::posix {

// The address as the system takes it: an IPv4 or IPv6 address in numeric form, with the port;
// false when host is neither.
bool ParseAddress(const std::string& host, std::uint16_t port, sockaddr_storage& storage,
                  socklen_t& length);

}  // namespace ui::posix
