#include "ui/network.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace ui {
namespace {

// One dump of the kernel's routing socket: every message of type wanted, to each.
bool Dump(int type, int family, const std::function<void(const nlmsghdr&)>& each) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  struct {
    nlmsghdr header;
    rtgenmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = static_cast<unsigned short>(type);
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.rtgen_family = static_cast<unsigned char>(family);
  bool done = ::send(fd, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request);
  bool ok = false;
  alignas(nlmsghdr) char buffer[16384];
  while (done) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    // The messages one after the other, each whole within what was read (NLMSG_OK and
    // NLMSG_NEXT, without their mix of signed and unsigned lengths).
    std::size_t left = static_cast<std::size_t>(got);
    auto* message = reinterpret_cast<nlmsghdr*>(buffer);
    while (left >= sizeof(nlmsghdr) && message->nlmsg_len >= sizeof(nlmsghdr) &&
           message->nlmsg_len <= left) {
      if (message->nlmsg_type == NLMSG_DONE) {
        ok = true;
        done = false;
        break;
      }
      if (message->nlmsg_type == NLMSG_ERROR) {
        done = false;
        break;
      }
      each(*message);
      const std::size_t step = NLMSG_ALIGN(message->nlmsg_len);
      if (step >= left) break;
      left -= step;
      message = reinterpret_cast<nlmsghdr*>(reinterpret_cast<char*>(message) + step);
    }
  }
  ::close(fd);
  return ok;
}

std::string Numeric(int family, const void* bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  return ::inet_ntop(family, bytes, text, sizeof text) != nullptr ? text : "";
}

std::string MacText(const unsigned char* bytes, std::size_t size) {
  std::string text;
  char part[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(part, sizeof part, i == 0 ? "%02X" : "-%02X", bytes[i]);
    text += part;
  }
  return text;
}

// The gateway of the IPv4 default route through the interface, as /proc/net/route lists it.
std::string DefaultGateway(const std::string& name) {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // the heading
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string interface, destination, gateway, flags, refs, use, metric, mask;
    if (!(fields >> interface >> destination >> gateway >> flags >> refs >> use >> metric >> mask))
      continue;
    if (interface != name || destination != "00000000" || mask != "00000000") continue;
    // The file gives the address as the kernel holds it, in network order, printed as a
    // number of this machine's order.
    in_addr address{};
    address.s_addr = static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16));
    return Numeric(AF_INET, &address);
  }
  return {};
}

// An interface's addresses as the kernel lists them, IPv4 and IPv6, by interface index.
struct Listed {
  unsigned index = 0;
  int family = 0;
  InterfaceAddress address;
};

}  // namespace

std::optional<NetworkInterface> InterfaceOf(const std::string& wanted) {
  // An IPv4 client of a dual-stack socket shows as ::ffff:a.b.c.d.
  std::string address = wanted;
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos)
    address = address.substr(7);
  std::vector<Listed> listed;
  const bool dumped = Dump(RTM_GETADDR, AF_UNSPEC, [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWADDR) return;
    const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
    if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6) return;
    Listed entry;
    entry.index = info->ifa_index;
    entry.family = info->ifa_family;
    entry.address.prefix = info->ifa_prefixlen;
    std::string local, peer;
    int length = static_cast<int>(IFA_PAYLOAD(&message));
    for (const rtattr* attribute = IFA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      switch (attribute->rta_type) {
        case IFA_LOCAL: local = Numeric(info->ifa_family, RTA_DATA(attribute)); break;
        case IFA_ADDRESS: peer = Numeric(info->ifa_family, RTA_DATA(attribute)); break;
        case IFA_CACHEINFO: {
          // An address with a lifetime was leased; a fixed one lives for ever.
          const auto* cache = static_cast<const ifa_cacheinfo*>(RTA_DATA(attribute));
          entry.address.dynamic = cache->ifa_valid != 0xFFFFFFFFu;
          break;
        }
        default: break;
      }
    }
    // IFA_LOCAL is the address itself where both are given (point-to-point links).
    entry.address.address = local.empty() ? peer : local;
    listed.push_back(entry);
  });
  if (!dumped) return std::nullopt;
  unsigned index = 0;
  for (const Listed& entry : listed)
    if (entry.address.address == address) index = entry.index;
  if (index == 0) return std::nullopt;

  NetworkInterface found;
  for (const Listed& entry : listed) {
    if (entry.index != index) continue;
    (entry.family == AF_INET ? found.ipv4 : found.ipv6).push_back(entry.address);
  }
  Dump(RTM_GETLINK, AF_UNSPEC, [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWLINK) return;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
    if (static_cast<unsigned>(info->ifi_index) != index) return;
    int length = static_cast<int>(IFLA_PAYLOAD(&message));
    for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      if (attribute->rta_type == IFLA_IFNAME)
        found.name = static_cast<const char*>(RTA_DATA(attribute));
      else if (attribute->rta_type == IFLA_ADDRESS)
        found.mac =
            MacText(static_cast<const unsigned char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute));
    }
  });
  if (found.mac.empty()) found.mac = "00-00-00-00-00-00";
  found.gateway = DefaultGateway(found.name);
  std::ifstream resolver("/etc/resolv.conf");
  const std::string conf((std::istreambuf_iterator<char>(resolver)), {});
  found.dnsServers = NameServers(conf);
  for (const InterfaceAddress& v4 : found.ipv4)
    if (v4.dynamic && !IsAutoIp(v4.address)) found.dhcp = true;
  return found;
}

}  // namespace ui
