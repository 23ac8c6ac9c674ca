#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h comes before windows.h, which the window layer's headers include.
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "ui/win32/numeric_host.h"
#include "ui/win32/win32_listener.h"
#include "ui/win32/win32_ui.h"

namespace ui::win32 {
namespace {

// How much one socket event receives; the rest waits in the system for the next event.
constexpr int kReceiveChunk = static_cast<int>(kMaxDelivery);
// Connections taken per accept event; more waiting ones raise the event again.
constexpr int kAcceptsPerEvent = 16;
// How soon after its last bytes a peer's end of sending is found when Wine raises no close event
// for it: a frame of a 60 Hz display.
constexpr UINT kSweepMilliseconds = 16;

std::string SystemText(int code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length && text ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.'))
    result.pop_back();
  if (result.empty()) result = "system error " + std::to_string(code);
  return result;
}

// The failure of a listen, naming the address and why.
[[noreturn]] void CannotListen(const std::string& host, std::uint16_t port, int code) {
  switch (code) {
    case WSAEADDRINUSE:
      throw std::runtime_error(ListenFailureText(ListenFailure::InUse, host, port));
    case WSAEADDRNOTAVAIL:
      throw std::runtime_error(ListenFailureText(ListenFailure::NotThisMachine, host, port));
    case WSAEACCES:
      throw std::runtime_error(ListenFailureText(ListenFailure::NoPermission, host, port));
    case WSAEAFNOSUPPORT:
    case WSAEPROTONOSUPPORT:
      throw std::runtime_error(ListenFailureText(ListenFailure::NoProtocol, host, port));
    default:
      throw std::runtime_error(
          ListenFailureText(ListenFailure::Other, host, port, SystemText(code)));
  }
}

int LastError() { return WSAGetLastError(); }

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// The address to bind for host and port: a numeric host only, never a name to look up.
AddressList PassiveAddress(const std::string& host, std::uint16_t port, int type, int protocol) {
  addrinfo hints = {};
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  hints.ai_protocol = protocol;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    throw std::runtime_error(NotAnAddressText(host));
  return AddressList(found, &freeaddrinfo);
}

}  // namespace

struct AcceptTimer {
  static VOID CALLBACK fire(HWND window, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    KillTimer(window, id);
    auto* listener = reinterpret_cast<Win32Listener*>(id);
    listener->resting_ = false;
    listener->repost(listener->listening_, FD_ACCEPT);
  }
};

struct SweepTimer {
  static UINT_PTR idOf(const Win32Listener* listener) {
    return reinterpret_cast<UINT_PTR>(listener) + 1;
  }
  static VOID CALLBACK fire(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    reinterpret_cast<Win32Listener*>(id - 1)->sweep();
  }
};

Win32Listener::Win32Listener(Win32Application& application, const std::string& host,
                             std::uint16_t port, ListenerEvents& events)
    : application_(application), events_(events), listening_(INVALID_SOCKET) {
  application_.startWinsock();
  const AddressList found = PassiveAddress(host, port, SOCK_STREAM, IPPROTO_TCP);

  SOCKET s = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) CannotListen(host, port, LastError());
  listening_ = s;
  // No other program may bind the same port beside this one and take its connections.
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  // "::" means the IPv6 network only, as on the other platforms.
  if (found->ai_family == AF_INET6)
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
  if (::bind(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == SOCKET_ERROR ||
      ::listen(s, SOMAXCONN) == SOCKET_ERROR) {
    const int code = LastError();
    closesocket(s);
    CannotListen(host, port, code);
  }

  sockaddr_storage bound = {};
  int length = sizeof bound;
  getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
  if (bound.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(bound).sin6_scope_id = 0;
  char text[128] = {};
  DWORD textLength = sizeof text;
  if (WSAAddressToStringA(reinterpret_cast<sockaddr*>(&bound), static_cast<DWORD>(length), nullptr,
                          text, &textLength) == 0)
    address_ = text;
  else
    address_ = AddressText(host, port);

  if (WSAAsyncSelect(s, application_.messageWindow(), Win32Application::kSocketMessage,
                     FD_ACCEPT) == SOCKET_ERROR) {
    const int code = LastError();
    closesocket(s);
    CannotListen(host, port, code);
  }
  application_.addListener(this);
}

Win32Listener::~Win32Listener() {
  if (resting_) KillTimer(application_.messageWindow(), reinterpret_cast<UINT_PTR>(this));
  if (sweeping_) KillTimer(application_.messageWindow(), SweepTimer::idOf(this));
  application_.removeListener(this);
  for (auto& [socket, connection] : connections_) closesocket(socket);
  closesocket(listening_);
}

std::string Win32Listener::address() const { return address_; }

Win32Listener::Connection* Win32Listener::find(Socket socket) {
  auto at = connections_.find(socket);
  return at == connections_.end() ? nullptr : &at->second;
}

Win32Listener::Socket Win32Listener::socketOf(ConnectionId connection) const {
  auto at = sockets_.find(connection);
  return at == sockets_.end() ? INVALID_SOCKET : at->second;
}

void Win32Listener::send(ConnectionId connection, std::string_view bytes) {
  const Socket socket = socketOf(connection);
  Connection* c = find(socket);
  if (c == nullptr || c->failed || c->finishing) return;
  c->outbox.append(bytes);
  flush(socket, *c);
}

std::size_t Win32Listener::unsent(ConnectionId connection) const {
  auto at = connections_.find(socketOf(connection));
  return at == connections_.end() ? 0 : at->second.outbox.size() - at->second.sentFrom;
}

void Win32Listener::setReading(ConnectionId connection, bool reading) {
  const Socket socket = socketOf(connection);
  Connection* c = find(socket);
  if (c == nullptr || c->reading == reading) return;
  c->reading = reading;
  // What waited in the system while paused raises no new event of its own.
  if (reading) repost(socket, FD_READ);
}

void Win32Listener::close(ConnectionId connection) {
  const Socket socket = socketOf(connection);
  if (find(socket)) drop(socket);
}

std::string Win32Listener::peer(ConnectionId connection) const {
  const Socket socket = socketOf(connection);
  if (socket == INVALID_SOCKET) return {};
  sockaddr_storage address = {};
  int length = sizeof address;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  if (address.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(address).sin6_scope_id = 0;
  char text[128] = {};
  DWORD textLength = sizeof text;
  if (WSAAddressToStringA(reinterpret_cast<sockaddr*>(&address), static_cast<DWORD>(length),
                          nullptr, text, &textLength) != 0)
    return {};
  return text;
}

std::string Win32Listener::local(ConnectionId connection) const {
  const Socket socket = socketOf(connection);
  if (socket == INVALID_SOCKET) return {};
  sockaddr_storage address = {};
  int length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return NumericHost(reinterpret_cast<const sockaddr*>(&address));
}

void Win32Listener::finish(ConnectionId connection) {
  const Socket socket = socketOf(connection);
  Connection* c = find(socket);
  if (c == nullptr) return;
  // A graceful close: the system still delivers what it took.
  if (c->failed || c->sentFrom == c->outbox.size()) return drop(socket);
  c->finishing = true;
  c->reading = false;
  std::erase_if(finishing_, [this](ConnectionId waiting) {
    const Connection* f = find(socketOf(waiting));
    return f == nullptr || !f->finishing;
  });
  finishing_.push_back(connection);
  while (finishing_.size() > kMaxFinishing) {
    const Socket oldest = socketOf(finishing_.front());
    finishing_.pop_front();
    if (find(oldest)) drop(oldest);
  }
}

void Win32Listener::drop(Socket socket) {
  auto at = connections_.find(socket);
  if (at == connections_.end()) return;
  sockets_.erase(at->second.id);
  connections_.erase(at);
  closesocket(socket);
}

void Win32Listener::repost(Socket socket, unsigned event) {
  PostMessageA(application_.messageWindow(), Win32Application::kSocketMessage,
               static_cast<WPARAM>(socket), WSAMAKESELECTREPLY(event, 0));
}

bool Win32Listener::socketEvent(Socket socket, unsigned event, unsigned error) {
  if (socket == listening_) {
    if (event == FD_ACCEPT && !resting_) accept();
    return true;
  }
  Connection* c = find(socket);
  if (c == nullptr) return false;
  switch (event) {
    case FD_READ:
      if (c->reading && !c->ended) readSome(socket);
      break;
    case FD_WRITE: flush(socket, *c); break;
    case FD_CLOSE: peerClosed(socket, error); break;
  }
  return true;
}

void Win32Listener::accept() {
  for (int taken = 0; taken < kAcceptsPerEvent; ++taken) {
    SOCKET s = ::accept(listening_, nullptr, nullptr);
    if (s == INVALID_SOCKET) {
      const int code = LastError();
      // A peer that reset or went before it was taken costs only itself: the next one may wait.
      if (code == WSAECONNRESET || code == WSAECONNABORTED) continue;
      if (code == WSAEWOULDBLOCK) {
        // None waits: the event came late, after the accept that took its connection. Wine
        // raises no further accept event until an accept takes a connection, so the listener
        // would hear of no connection again; asking for the event anew re-enables it, and one
        // that came meanwhile is reported at once.
        WSAAsyncSelect(listening_, application_.messageWindow(), Win32Application::kSocketMessage,
                       FD_ACCEPT);
        return;
      }
      // Out of sockets, buffers or memory (Wine reports its own shortage of descriptors as
      // WSAEINVAL), or another failure: accepting rests for a while instead of retrying at once,
      // and the waiting peers stay in the backlog. No accept event follows a failed accept under
      // Wine, so the rest's timer is what tries again.
      if (SetTimer(application_.messageWindow(), reinterpret_cast<UINT_PTR>(this),
                   kAcceptRetryMilliseconds, &AcceptTimer::fire))
        resting_ = true;
      return;
    }
    if (WSAAsyncSelect(s, application_.messageWindow(), Win32Application::kSocketMessage,
                       FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR) {
      closesocket(s);
      continue;
    }
    // Answers are short lines that a script waits for: no waiting to fill a packet.
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    const ConnectionId id = nextId_++;
    connections_[s].id = id;
    sockets_[id] = s;
    application_.dispatch([&] { events_.connected(id); });
    // What came before the socket's events were asked for may raise none: Wine raises neither
    // a read nor a close event for a peer that sent and reset before it was accepted. So the
    // connection is read at once and read on (at once after a full receive, otherwise by the
    // sweep) until a receive says that nothing waits, which also finds such a close.
    if (find(s)) repost(s, FD_READ);
  }
  // Each accept raises the event again while connections wait.
}

bool Win32Listener::readSome(Socket socket) {
  Connection* c = find(socket);
  if (c == nullptr) return false;
  if (buffer_.size() < kReceiveChunk) buffer_.resize(kReceiveChunk);
  const int n = recv(socket, buffer_.data(), kReceiveChunk, 0);
  if (n == SOCKET_ERROR && LastError() == WSAEWOULDBLOCK) {
    c->settled = true;
    return false;
  }
  const ConnectionId id = c->id;
  if (n == 0) {
    peerEnded(socket);
    return false;
  }
  if (n > 0) {
    const bool closing = c->closing;
    application_.dispatch([&] { events_.received(id, std::string_view(buffer_.data(), n)); });
    c = find(socket);
    if (c && c->reading) {
      // After the peer's close no further read event comes: read on until the end. Before the
      // connection settled, a full receive may have left more of what came before the accept,
      // which raises no event: read on at once.
      if (closing) {
        repost(socket, FD_CLOSE);
      } else if (!c->settled && n == kReceiveChunk) {
        repost(socket, FD_READ);
      } else {
        // What came before the accept may still end in a close or reset that raises no event,
        // and Wine may raise no close event for a peer that ended its sending right after its
        // last bytes. A read posted after every delivery finds both, but a client that asks at
        // once after each answer always has its next query there for it, so every query would
        // cost a second message and a look at the queue. The sweep reads such connections
        // once a frame instead; their next bytes raise their own read event meanwhile.
        c->unswept = true;
        if (!sweeping_ && SetTimer(application_.messageWindow(), SweepTimer::idOf(this),
                                   kSweepMilliseconds, &SweepTimer::fire))
          sweeping_ = true;
        if (!sweeping_) repost(socket, FD_READ);
      }
    }
    return true;
  }
  drop(socket);
  application_.dispatch([&] { events_.closed(id); });
  return false;
}

void Win32Listener::sweep() {
  bool any = false;
  for (auto& [socket, connection] : connections_) {
    if (!connection.unswept) continue;
    connection.unswept = false;
    any = true;
    if (connection.reading && !connection.ended) repost(socket, FD_READ);
  }
  if (!any) {
    KillTimer(application_.messageWindow(), SweepTimer::idOf(this));
    sweeping_ = false;
  }
}

void Win32Listener::peerClosed(Socket socket, unsigned /*error*/) {
  Connection* c = find(socket);
  if (c == nullptr) return;
  if (!c->failed) {
    // A close or reset of an earlier socket can arrive after the system gave its handle to a
    // new connection: only a socket that is at its end or broken is closed here.
    char byte = 0;
    const int n = recv(socket, &byte, 1, MSG_PEEK);
    if (n == SOCKET_ERROR && LastError() == WSAEWOULDBLOCK) return;
    if (n > 0) {
      // The peer closed after sending: what it sent is delivered first.
      c->closing = true;
      if (c->reading) readSome(socket);
      return;
    }
    if (n == 0) return peerEnded(socket);
  }
  const ConnectionId id = c->id;
  const bool finishing = c->finishing;
  drop(socket);
  if (!finishing) application_.dispatch([&] { events_.closed(id); });
}

void Win32Listener::peerEnded(Socket socket) {
  Connection* c = find(socket);
  if (c == nullptr || c->ended) return;
  c->ended = true;
  const ConnectionId id = c->id;
  application_.dispatch([&] { events_.ended(id); });
}

void Win32Listener::flush(Socket socket, Connection& c) {
  if (c.failed) return;  // its close is on the way
  while (c.sentFrom < c.outbox.size()) {
    const std::size_t left = c.outbox.size() - c.sentFrom;
    const int chunk = static_cast<int>(std::min<std::size_t>(left, 1 << 20));
    const int n = ::send(socket, c.outbox.data() + c.sentFrom, chunk, 0);
    if (n == SOCKET_ERROR) {
      // Would block: the system says when it takes more (a write event).
      if (LastError() != WSAEWOULDBLOCK) {
        // Reported as an event of its own, never inside the caller's send.
        c.failed = true;
        repost(socket, FD_CLOSE);
      }
      break;
    }
    c.sentFrom += static_cast<std::size_t>(n);
  }
  if (c.sentFrom == c.outbox.size()) {
    c.outbox.clear();
    c.sentFrom = 0;
    // What grew for one large answer goes.
    if (c.outbox.capacity() > 64 * 1024) std::string().swap(c.outbox);
    if (c.finishing && !c.failed) drop(socket);
  } else if (c.sentFrom > 64 * 1024 && c.sentFrom * 2 > c.outbox.size()) {
    c.outbox.erase(0, c.sentFrom);
    c.sentFrom = 0;
  }
}

namespace {
using RecvFrom = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);
using SendTo = int(WSAAPI*)(SOCKET, const char*, int, int, const sockaddr*, int);
}  // namespace

Win32DatagramPort::Win32DatagramPort(Win32Application& application, const std::string& host,
                                     std::uint16_t port, std::size_t maxBytes,
                                     DatagramAnswer answer)
    : application_(application),
      answer_(std::move(answer)),
      socket_(INVALID_SOCKET),
      buffer_(maxBytes + 1, '\0') {
  application_.startWinsock();
  HMODULE winsock = GetModuleHandleW(L"ws2_32.dll");
  if (winsock != nullptr) {
    recvFrom_ = reinterpret_cast<void*>(GetProcAddress(winsock, "recvfrom"));
    sendTo_ = reinterpret_cast<void*>(GetProcAddress(winsock, "sendto"));
  }
  if (recvFrom_ == nullptr || sendTo_ == nullptr)
    throw std::runtime_error("This system's Winsock has no recvfrom and sendto");
  const AddressList found = PassiveAddress(host, port, SOCK_DGRAM, IPPROTO_UDP);
  SOCKET s = ::socket(found->ai_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) CannotListen(host, port, LastError());
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  if (found->ai_family == AF_INET6)
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
  if (::bind(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == SOCKET_ERROR ||
      WSAAsyncSelect(s, application_.messageWindow(), Win32Application::kSocketMessage, FD_READ) ==
          SOCKET_ERROR) {
    const int code = LastError();
    closesocket(s);
    CannotListen(host, port, code);
  }
  socket_ = s;
  application_.addSocketHandler(socket_, [this](unsigned event) {
    if (event & FD_READ) readSome();
  });
}

Win32DatagramPort::~Win32DatagramPort() {
  application_.removeSocketHandler(socket_);
  closesocket(static_cast<SOCKET>(socket_));
}

void Win32DatagramPort::readSome() {
  const auto recvFrom = reinterpret_cast<RecvFrom>(recvFrom_);
  const auto sendTo = reinterpret_cast<SendTo>(sendTo_);
  for (int taken = 0; taken < kDatagramsPerEvent; ++taken) {
    sockaddr_storage peer = {};
    int length = sizeof peer;
    const int n =
        recvFrom(static_cast<SOCKET>(socket_), buffer_.data(), static_cast<int>(buffer_.size()), 0,
                 reinterpret_cast<sockaddr*>(&peer), &length);
    if (n == SOCKET_ERROR) {
      // Longer than the bound: the system dropped the rest, the datagram is dropped here.
      if (WSAGetLastError() == WSAEMSGSIZE) continue;
      return;  // none waits
    }
    if (static_cast<std::size_t>(n) >= buffer_.size()) continue;
    std::string reply;
    application_.dispatch(
        [&] { reply = answer_(std::string_view(buffer_.data(), static_cast<std::size_t>(n))); });
    if (!reply.empty())
      sendTo(static_cast<SOCKET>(socket_), reply.data(), static_cast<int>(reply.size()), 0,
             reinterpret_cast<const sockaddr*>(&peer), length);
  }
}

}  // namespace ui::win32
