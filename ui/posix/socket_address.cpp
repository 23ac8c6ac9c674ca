/*
 * Converts numeric addresses between text and the system's socket structures, and lists this
 * machine's own name and addresses. Parsing does no name lookup, so it cannot wait on DNS, and
 * "localhost" is refused. A system call that fails gives an empty result.
 */
#include "ui/posix/socket_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <unistd.h>

#include <algorithm>

#include "ui/announcer.h"

namespace ui::posix {

bool ParseAddress(const std::string& host, std::uint16_t port, sockaddr_storage& storage,
                  socklen_t& length) {
  // Zeroed first, so that fields not set below, such as the IPv6 scope, are 0.
  storage = {};
  auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
  if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    length = sizeof v4;
    return true;
  }
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    length = sizeof v6;
    return true;
  }
  return false;
}

}  // namespace ui::posix

namespace ui {

std::string HostName() {
  char name[256] = {};
  // One byte less than the zeroed buffer, so the name stays terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> MachineAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface can be listed without an address.
    if (entry->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const int family = entry->ifa_addr->sa_family;
    const void* address =
        family == AF_INET ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr)
        : family == AF_INET6
            ? static_cast<const void*>(
                  &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr)
            : nullptr;
    if (address == nullptr || ::inet_ntop(family, address, text, sizeof text) == nullptr) continue;
    // An address found on two interfaces is listed once, at its first place.
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
      addresses.push_back(text);
  }
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace ui
