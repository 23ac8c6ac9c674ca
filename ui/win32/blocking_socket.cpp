/*
 * Sends one request over TCP under a single deadline, tries whether a port accepts, and finds the
 * machine's own name and addresses. The two connecting functions turn their milliseconds into one
 * end time, and the socket is non-blocking, so that the waiting happens in select with whatever
 * time is left. Timeouts and failures come back as an empty optional, false or an empty result,
 * without telling them apart. The name and address lookups fetch their Winsock calls at run time
 * and pair their own WSAStartup with WSACleanup.
 */
#include "ui/blocking_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>

#include "ui/announcer.h"

namespace ui {
namespace {

using Clock = std::chrono::steady_clock;

// Recomputed before each wait, so that time already spent counts: with 1,500,000 microseconds left
// it gives {1, 500000}. Past the end it gives zero, which makes select look once without waiting;
// a negative timeval would be invalid.
timeval Left(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
  if (left < 0) left = 0;
  return timeval{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
}

// Waits until the socket can be written (connected) or read, until end.
bool Wait(SOCKET s, bool write, Clock::time_point end) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  // Winsock reports a failed non-blocking connect in the except set, not the write set. Without it
  // a refused connection would be waited for until the deadline.
  FD_SET(s, &failed);
  timeval left = Left(end);
  // Winsock ignores the first argument. The result is 0 on timeout and negative on failure, and
  // both end as false.
  const int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &left);
  return n > 0 && FD_ISSET(s, &ready) && !FD_ISSET(s, &failed);
}

// Owns one Winsock start and at most one socket. Connect once per object: a second call would
// overwrite the first handle without closing it.
class Socket {
 public:
  Socket() { started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    // The socket is closed before WSACleanup, which may end Winsock for the process.
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (started_) WSACleanup();
  }

  bool connect(const std::string& host, std::uint16_t port, Clock::time_point end) {
    if (!started_) return false;
    sockaddr_storage address{};
    int length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      length = sizeof(sockaddr_in6);
    } else {
      return false;
    }
    socket_ = ::socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return false;
    u_long nonBlocking = 1;
    // Set before connecting, since a blocking connect would keep to the system's timeout and not
    // to end.
    if (ioctlsocket(socket_, FIONBIO, &nonBlocking) != 0) return false;
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
    // WSAEWOULDBLOCK means that the connection is under way; other errors are final.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    return Wait(socket_, true, end);
  }

  SOCKET get() const { return socket_; }

 private:
  WSADATA data_{};
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace

std::optional<std::string> ExchangeOnce(const std::string& host, std::uint16_t port,
                                        std::string_view request,
                                        const std::function<bool(std::string_view)>& complete,
                                        int milliseconds) {
  // One end for connecting, sending and receiving together: of 500 ms, a connect that takes 200
  // leaves 300 for the rest.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  Socket socket;
  if (!socket.connect(host, port, end)) return std::nullopt;
  for (std::size_t sent = 0; sent < request.size();) {
    const int n =
        send(socket.get(), request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      if (!Wait(socket.get(), true, end)) return std::nullopt;
      // Nothing was taken, so sent is unchanged and the same bytes are offered again.
      continue;
    }
    if (n <= 0) return std::nullopt;
    // send may take a part: after 1000 of 1500 bytes the next round starts at offset 1000.
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  // Asked before the first read too, with an empty answer, and then after each piece with all that
  // has come so far.
  while (!complete(answer)) {
    if (!Wait(socket.get(), false, end)) return std::nullopt;
    const int n = recv(socket.get(), buffer, sizeof buffer, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    // Zero means that the peer closed before the answer was complete; the partial answer is
    // dropped.
    if (n <= 0) return std::nullopt;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

// The connection is closed again on return, with nothing sent.
bool Accepts(const std::string& host, std::uint16_t port, int milliseconds) {
  Socket socket;
  return socket.connect(host, port, Clock::now() + std::chrono::milliseconds(milliseconds));
}

std::string HostName() {
  // Looked up as DNS-SD's calls are, so that the program's imports stay as they were.
  using GetHostName = int(WSAAPI*)(char*, int);
  HMODULE winsock = GetModuleHandleW(L"ws2_32.dll");
  const auto get = winsock == nullptr ? nullptr
                                      : reinterpret_cast<GetHostName>(reinterpret_cast<void*>(
                                            GetProcAddress(winsock, "gethostname")));
  if (get == nullptr) return {};
  // Winsock answers only once started; the program's listeners start it too.
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
  char name[256] = {};
  const bool named = get(name, sizeof name - 1) == 0;
  WSACleanup();
  return named ? name : std::string();
}

std::vector<std::string> MachineAddresses() {
  // The addresses the system gives for its own name, looked up as HostName's call is.
  using GetAddrInfo = int(WSAAPI*)(const char*, const char*, const addrinfo*, addrinfo**);
  using FreeAddrInfo = void(WSAAPI*)(addrinfo*);
  using AddressToText = const char*(WSAAPI*)(int, const void*, char*, size_t);
  HMODULE winsock = GetModuleHandleW(L"ws2_32.dll");
  if (winsock == nullptr) return {};
  const auto get = reinterpret_cast<GetAddrInfo>(
      reinterpret_cast<void*>(GetProcAddress(winsock, "getaddrinfo")));
  const auto release = reinterpret_cast<FreeAddrInfo>(
      reinterpret_cast<void*>(GetProcAddress(winsock, "freeaddrinfo")));
  const auto text = reinterpret_cast<AddressToText>(
      reinterpret_cast<void*>(GetProcAddress(winsock, "inet_ntop")));
  // HostName has already undone its own WSAStartup, so getaddrinfo needs the one below.
  const std::string name = HostName();
  if (get == nullptr || release == nullptr || text == nullptr || name.empty()) return {};
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
  std::vector<std::string> addresses;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  if (get(name.c_str(), nullptr, &hints, &found) == 0) {
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      char shown[64] = {};
      const void* address =
          entry->ai_family == AF_INET
              ? static_cast<const void*>(
                    &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr)
          : entry->ai_family == AF_INET6
              ? static_cast<const void*>(
                    &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr)
              : nullptr;
      if (address == nullptr || text(entry->ai_family, address, shown, sizeof shown) == nullptr)
        continue;
      // An address listed twice is kept once, at its first place, so the system's order stays.
      if (std::find(addresses.begin(), addresses.end(), shown) == addresses.end())
        addresses.push_back(shown);
    }
    // The list belongs to Winsock, so it is freed by Winsock's own call and before WSACleanup.
    release(found);
  }
  WSACleanup();
  return addresses;
}

}  // namespace ui
