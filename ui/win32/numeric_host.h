// An address as text, the way the listener and the network interfaces give it.
#pragma once

#include <winsock2.h>

#include <string>

namespace ui {

// "10.0.0.2" or "fe80::1", without port or scope; an IPv4-mapped IPv6 address in IPv4 form;
// empty for any other family.
std::string NumericHost(const sockaddr* address);

}  // namespace ui
