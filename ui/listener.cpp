/*
 * Turns addresses and listen failures into text, and splits a listener's address into host and
 * port. Both accessors ask the virtual address() anew at each call. They cut at its last colon,
 * which is the port's even in IPv6 text.
 */
#include "ui/listener.h"

namespace ui {

std::string AddressText(const std::string& host, std::uint16_t port) {
  // A colon in the host means IPv6; the brackets keep its colons apart from the port's.
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

bool IsWildcard(const std::string& host) { return host == "0.0.0.0" || host == "::"; }

std::string Listener::host() const {
  const std::string text = address();
  // "[::1]:5025" is cut to "[::1]", then loses its brackets to give "::1".
  std::string host = text.substr(0, text.rfind(':'));
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  return host;
}

std::uint16_t Listener::port() const {
  const std::string text = address();
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return 0;
  return static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1)));
}

std::string ListenFailureText(ListenFailure failure, const std::string& host, std::uint16_t port,
                              const std::string& detail) {
  const std::string where = "Port " + std::to_string(port) + " on " + host;
  switch (failure) {
    case ListenFailure::InUse: return where + " is in use";
    case ListenFailure::NotThisMachine:
      return where + " cannot be taken: " + host + " is not an address of this machine";
    case ListenFailure::NoPermission:
      return where + " cannot be taken: no permission (ports below 1024 need it)";
    case ListenFailure::NoProtocol:
      return where + " cannot be taken: this machine has no such network protocol";
    case ListenFailure::Other: break;
  }
  // Only this message uses detail; the cases above word the reason themselves.
  return where + " cannot be taken: " + detail;
}

std::string NotAnAddressText(const std::string& host) {
  return "'" + host + "' is not an IP address";
}

}  // namespace ui
