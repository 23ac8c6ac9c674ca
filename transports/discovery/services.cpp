/*
 * Builds the DNS-SD entries for the instrument's services and the names they go out under. Every
 * TXT record but the plain web page's is filled from the same identity, so that a browser can
 * match the services of one instrument. The host helpers work on the text of an address and
 * resolve nothing.
 */
#include "transports/discovery/services.h"

#include "transports/vxi11/portmap.h"

namespace remote::discovery {

std::string InstanceName(const Identity& identity, const std::string& hostName) {
  std::string name = identity.manufacturer + " " + identity.model + " " + identity.serial;
  if (!hostName.empty()) name += " on " + hostName;
  if (name.size() <= ui::kMaxInstanceName) return name;
  // name[end] is the first byte cut off. If a two-byte character starts at the last byte allowed,
  // its second byte stands here, so end steps back one and the character is dropped whole.
  std::size_t end = ui::kMaxInstanceName;
  // Back to the first byte of a character: continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

bool IsLoopback(const std::string& host) {
  return host == "::1" || host.rfind("127.", 0) == 0 || host == "localhost";
}

std::string ReachableHost(const std::string& host, const std::string& hostName) {
  // Without a host name the wildcard itself is returned.
  if (IsWildcard(host) && !hostName.empty()) return hostName;
  return host;
}

namespace {

std::vector<std::pair<std::string, std::string>> IdentityTxt(const Identity& identity) {
  return {{"txtvers", "1"},
          {"Manufacturer", identity.manufacturer},
          {"Model", identity.model},
          {"SerialNumber", identity.serial},
          {"FirmwareVersion", identity.firmware}};
}

}  // namespace

ui::AnnouncedService ScpiRawService(std::uint16_t port, const Identity& identity) {
  return {kScpiRawType, port, IdentityTxt(identity)};
}

ui::AnnouncedService Vxi11Service(const Identity& identity, const std::string& address) {
  ui::AnnouncedService service{kVxi11Type, portmap::kPort, IdentityTxt(identity)};
  service.txt.emplace_back("Address", address);
  return service;
}

std::vector<ui::AnnouncedService> WebServices(std::uint16_t port, const Identity& identity,
                                              bool secure) {
  ui::AnnouncedService lxi{kLxiType, port, IdentityTxt(identity)};
  lxi.txt.emplace_back("path", kLxiIdentificationPath);
  // secure changes only the page's type; the LXI entry keeps its own, on the same port.
  return {{secure ? kHttpsType : kHttpType, port, {{"txtvers", "1"}, {"path", "/"}}}, lxi};
}

}  // namespace remote::discovery
