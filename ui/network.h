// A network interface of this machine as its operating system reports it: what the welcome
// page and the identification document show for the interface a request came in on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct InterfaceAddress {
  std::string address;   // numeric, "192.168.1.20" or "fe80::1"
  int prefix = 0;        // the network prefix's length in bits
  bool dynamic = false;  // leased with a lifetime (DHCP or a router's advertisement), not fixed
};

struct NetworkInterface {
  std::string name;  // "eth0"; on Windows the adapter's friendly name
  std::string mac;   // "52-54-00-12-34-56"; all zeros where the link has no hardware address
  std::vector<InterfaceAddress> ipv4;
  std::vector<InterfaceAddress> ipv6;
  std::string gateway;  // the IPv4 default route through this interface; empty for none
  bool dhcp = false;    // its IPv4 address came from DHCP
  // The DNS servers asked, numeric: the adapter's on Windows, the system's (resolv.conf's) on
  // Linux, where they belong to no one interface.
  std::vector<std::string> dnsServers;
};

// The interface that holds address (numeric IPv4 or IPv6, an IPv4-mapped IPv6 address taken
// as IPv4); nothing when no interface holds it.
std::optional<NetworkInterface> InterfaceOf(const std::string& address);

// "255.255.255.0" for 24.
std::string Ipv4Mask(int prefix);

// The name servers that a resolv.conf's text lists, in its order: its nameserver lines.
std::vector<std::string> NameServers(std::string_view resolvConf);

// Whether an IPv4 address is a link-local one that the machine chose itself (169.254/16).
bool IsAutoIp(const std::string& address);

}  // namespace ui
