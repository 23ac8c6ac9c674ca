/*
 * Turns socket addresses into plain text and finds the network adapter that holds a given address.
 * The search compares text, so both sides must be spelled alike: the adapters' addresses pass
 * through NumericHost, and the wanted one loses its IPv4-mapped prefix. The adapter's details are
 * copied into the result, because the system's list lives in a local buffer.
 */
#include "ui/network.h"

#include "ui/win32/numeric_host.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <vector>

namespace ui {
namespace {

std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return {};
  // The length -1 counts the terminator: "Lab" measures 4 and is cut back to 3 below. A size of 0
  // is a failure and 1 an empty text.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(size - 1));
  return narrow;
}

}  // namespace

// Works on a copy, since the port and scope are cleared before the conversion and the caller's
// address is const.
std::string NumericHost(const sockaddr* address) {
  sockaddr_storage copy = {};
  int length = 0;
  if (address->sa_family == AF_INET) {
    length = sizeof(sockaddr_in);
  } else if (address->sa_family == AF_INET6) {
    length = sizeof(sockaddr_in6);
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      // An IPv4 client of a dual-stack socket: its IPv4 form.
      auto& v4 = reinterpret_cast<sockaddr_in&>(copy);
      v4.sin_family = AF_INET;
      std::memcpy(&v4.sin_addr, a.s6_addr + 12, 4);
      address = reinterpret_cast<const sockaddr*>(&copy);
      length = sizeof(sockaddr_in);
    }
  } else {
    return {};
  }
  // In the mapped case address already points at copy, which is complete; copying it onto itself
  // is not allowed with memcpy.
  if (reinterpret_cast<const sockaddr*>(&copy) != address)
    std::memcpy(&copy, address, static_cast<std::size_t>(length));
  // Without a port or a scope the text is the address alone.
  if (copy.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in&>(copy).sin_port = 0;
  } else {
    reinterpret_cast<sockaddr_in6&>(copy).sin6_port = 0;
    // A scope would be appended to the text, as in "fe80::1%5", and would break the comparison in
    // InterfaceOf.
    reinterpret_cast<sockaddr_in6&>(copy).sin6_scope_id = 0;
  }
  char text[128] = {};
  DWORD size = sizeof text;
  if (::WSAAddressToStringA(reinterpret_cast<sockaddr*>(&copy), static_cast<DWORD>(length), nullptr,
                            text, &size) != 0)
    return {};
  return text;
}

std::optional<NetworkInterface> InterfaceOf(const std::string& wanted) {
  std::string address = wanted;
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos)
    address = address.substr(7);
  // A first guess; when it is too small, the call writes the size it needs here and the next try
  // uses that.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the calls: a few tries, each with the size last asked for.
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = ::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return std::nullopt;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    // Filled while searching, because the result lists all the adapter's addresses and not just
    // the wanted one. It is dropped when the adapter turns out not to hold it.
    NetworkInterface found;
    bool holds = false;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      InterfaceAddress entry;
      entry.address = NumericHost(unicast->Address.lpSockaddr);
      entry.prefix = unicast->OnLinkPrefixLength;
      entry.dynamic = unicast->PrefixOrigin == IpPrefixOriginDhcp ||
                      unicast->PrefixOrigin == IpPrefixOriginRouterAdvertisement;
      if (entry.address == address) holds = true;
      (unicast->Address.lpSockaddr->sa_family == AF_INET ? found.ipv4 : found.ipv6)
          .push_back(entry);
    }
    if (!holds) continue;
    found.name = Narrow(adapter->FriendlyName);
    // Room for a dash, two digits and the terminator. The bytes 0, 26 and 43 come out as
    // "00-1A-2B".
    char part[4];
    for (ULONG i = 0; i < adapter->PhysicalAddressLength; ++i) {
      std::snprintf(part, sizeof part, i == 0 ? "%02X" : "-%02X", adapter->PhysicalAddress[i]);
      found.mac += part;
    }
    // An adapter without a hardware address, such as the loopback, gets zeros.
    if (found.mac.empty()) found.mac = "00-00-00-00-00-00";
    // The first IPv4 gateway is taken; IPv6 gateways are passed over, and without an IPv4 one the
    // field stays as it was.
    for (auto* gateway = adapter->FirstGatewayAddress; gateway != nullptr; gateway = gateway->Next)
      if (gateway->Address.lpSockaddr->sa_family == AF_INET && found.gateway.empty())
        found.gateway = NumericHost(gateway->Address.lpSockaddr);
    found.dhcp = (adapter->Flags & IP_ADAPTER_DHCP_ENABLED) != 0;
    for (auto* server = adapter->FirstDnsServerAddress; server != nullptr; server = server->Next)
      found.dnsServers.push_back(NumericHost(server->Address.lpSockaddr));
    return found;
  }
  return std::nullopt;
}

}  // namespace ui
