// What KARVEN announces by DNS-SD, so that discovery tools (lxi discover --mdns, zeroconf
// scripts, the VISA vendors' connection tools) find every service it serves under the identity
// *IDN? gives: raw SCPI, VXI-11's portmapper, and the web page with LXI's identification.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/identity.h"
#include "transports/http/paths.h"
#include "ui/announcer.h"
#include "ui/listener.h"

namespace remote::discovery {

inline constexpr const char* kScpiRawType = "_scpi-raw._tcp";
inline constexpr const char* kVxi11Type = "_vxi-11._tcp";
inline constexpr const char* kHttpType = "_http._tcp";
// The page over TLS, as browsers of the network look for it.
inline constexpr const char* kHttpsType = "_https._tcp";
inline constexpr const char* kLxiType = "_lxi._tcp";
// Where LXI's identification document is served on the web port.
using http::kLxiIdentificationPath;

// The instrument as *IDN? names it.
using Identity = remote::Identity;

// "KARVEN PCI-DIO24D/H 0xE000 on bench3": the serial tells two boards of one machine apart,
// the host two machines. Cut to one DNS label's bytes, never inside a UTF-8 character; without
// a host name, no " on ...".
std::string InstanceName(const Identity& identity, const std::string& hostName);

// A service on a loopback address cannot be reached by anyone who hears an announcement.
bool IsLoopback(const std::string& host);
using ui::IsWildcard;
// How another machine names a service's host in a resource string or URL: a wildcard address
// by this machine's host name (hostName, when it has one), any other address as it is.
std::string ReachableHost(const std::string& host, const std::string& hostName);

// Each service's TXT begins with txtvers, then the identity as *IDN? gives it.
ui::AnnouncedService ScpiRawService(std::uint16_t port, const Identity& identity);
// VXI-11 clients find the core channel through the portmapper, port 111; address: the VISA
// resource, "TCPIP::bench3.local::inst0::INSTR".
ui::AnnouncedService Vxi11Service(const Identity& identity, const std::string& address);
// The web page and LXI's identification, both on the web port.
// secure: the page is served over HTTPS, announced as _https._tcp in place of _http._tcp.
std::vector<ui::AnnouncedService> WebServices(std::uint16_t port, const Identity& identity,
                                              bool secure = false);

}  // namespace remote::discovery
