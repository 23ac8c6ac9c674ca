#include "ui/listener.h"

namespace ui {

std::string AddressText(const std::string& host, std::uint16_t port) {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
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
  return where + " cannot be taken: " + detail;
}

std::string NotAnAddressText(const std::string& host) {
  return "'" + host + "' is not an IP address";
}

}  // namespace ui
