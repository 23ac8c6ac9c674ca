#include "ui/qt/qt_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ui/posix/socket_address.h"
#include "ui/ui.h"

namespace ui {
namespace {

// Peers that may wait to be taken.
constexpr int kBacklog = 50;
// Connections taken per accept event; more waiting ones raise the event again.
constexpr int kAcceptsPerEvent = 16;
// What an outbox keeps of its room once it is empty: more was grown for one large answer.
constexpr std::size_t kKeptRoom = 64 * 1024;

// Why the address cannot be taken, from the system's error.
std::string FailureOf(int error, const std::string& host, std::uint16_t port) {
  ListenFailure failure = ListenFailure::Other;
  switch (error) {
    case EADDRINUSE: failure = ListenFailure::InUse; break;
    case EADDRNOTAVAIL: failure = ListenFailure::NotThisMachine; break;
    case EACCES:
    case EPERM: failure = ListenFailure::NoPermission; break;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT: failure = ListenFailure::NoProtocol; break;
    default: break;
  }
  return ListenFailureText(failure, host, port, std::strerror(error));
}

// The numeric host of an address; an IPv4 peer of a dual-stack socket in its IPv4 form.
std::string HostOf(const sockaddr_storage& storage) {
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a))
      return ::inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text) ? text : "";
    return ::inet_ntop(AF_INET6, &a, text, sizeof text) ? text : "";
  }
  const in_addr& a = reinterpret_cast<const sockaddr_in&>(storage).sin_addr;
  return ::inet_ntop(AF_INET, &a, text, sizeof text) ? text : "";
}

// The port of a peer's address, IPv4 or IPv6.
std::uint16_t PortOf(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
}

}  // namespace

QtListener::QtListener(Application& application, const std::string& host, std::uint16_t port,
                       ListenerEvents& events)
    : application_(application), events_(events) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!posix::ParseAddress(host, port, address, length))
    throw std::runtime_error(NotAnAddressText(host));
  listening_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listening_ < 0) throw std::runtime_error(FailureOf(errno, host, port));
  // A port that a program used a moment ago is free again at once, as on every TCP server.
  const int on = 1;
  ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address.ss_family == AF_INET6)
    ::setsockopt(listening_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(listening_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listening_, kBacklog) != 0) {
    const int error = errno;
    ::close(listening_);
    throw std::runtime_error(FailureOf(error, host, port));
  }
  // The connections are taken here, so that a shortage of descriptors rests accepting for a
  // while instead of retrying at once, and is over once they are free again.
  accepting_ = new QSocketNotifier(listening_, QSocketNotifier::Read, &owner_);
  QObject::connect(accepting_, &QSocketNotifier::activated, &owner_, [this] { accept(); });
  acceptRetry_.setSingleShot(true);
  acceptRetry_.setInterval(kAcceptRetryMilliseconds);
  QObject::connect(&acceptRetry_, &QTimer::timeout, &owner_,
                   [this] { accepting_->setEnabled(true); });
}

QtListener::~QtListener() {
  acceptRetry_.stop();
  accepting_->setEnabled(false);
  for (auto& [id, connection] : connections_) {
    connection.readable->setEnabled(false);
    connection.writable->setEnabled(false);
    ::close(connection.socket);
  }
  connections_.clear();  // the notifiers are the owner's children and go with it
  ::close(listening_);
}

std::string QtListener::address() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(listening_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
  return AddressText(HostOf(storage), PortOf(storage));
}

void QtListener::accept() {
  for (int taken = 0; taken < kAcceptsPerEvent; ++taken) {
    const int s = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0) {
      switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
          return;  // none waits
        case EINTR:
        case ECONNABORTED:
        case EPROTO: continue;  // a peer that went before it was taken costs only itself
        default:
          // Out of descriptors, buffers or memory: the waiting peers stay in the backlog.
          accepting_->setEnabled(false);
          acceptRetry_.start();
          return;
      }
    }
    // Answers are short lines that a script waits for: no waiting to fill a packet.
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const ConnectionId id = next_++;
    Connection& connection = connections_[id];
    connection.socket = s;
    connection.readable = new QSocketNotifier(s, QSocketNotifier::Read, &owner_);
    connection.writable = new QSocketNotifier(s, QSocketNotifier::Write, &owner_);
    connection.writable->setEnabled(false);
    QObject::connect(connection.readable, &QSocketNotifier::activated, &owner_,
                     [this, id] { readSome(id); });
    QObject::connect(connection.writable, &QSocketNotifier::activated, &owner_,
                     [this, id] { flush(id); });
    application_.dispatch([&] { events_.connected(id); });
  }
  // The notifier fires again while connections wait.
}

void QtListener::readSome(ConnectionId id) {
  Connection* connection = find(id);
  if (connection == nullptr || !connection->reading || connection->ended) return;
  buffer_.resize(static_cast<std::size_t>(kReadBuffer));
  const ssize_t n = ::recv(connection->socket, buffer_.data(), buffer_.size(), 0);
  if (n > 0) {
    application_.dispatch([&] {
      events_.received(id, std::string_view(buffer_.data(), static_cast<std::size_t>(n)));
    });
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n == 0) {
    // The peer's end of input: the connection stays open for the answers.
    connection->ended = true;
    connection->readable->setEnabled(false);
    application_.dispatch([&] { events_.ended(id); });
    return;
  }
  release(id);
  application_.dispatch([&] { events_.closed(id); });
}

void QtListener::send(ConnectionId id, std::string_view bytes) {
  Connection* connection = find(id);
  if (connection == nullptr || connection->failed || connection->finishing) return;
  connection->outbox.append(bytes);
  flush(id);
}

void QtListener::flush(ConnectionId id) {
  Connection* connection = find(id);
  if (connection == nullptr || connection->failed) return;
  Connection& c = *connection;
  while (c.sentFrom < c.outbox.size()) {
    const ssize_t n =
        ::send(c.socket, c.outbox.data() + c.sentFrom, c.outbox.size() - c.sentFrom, MSG_NOSIGNAL);
    if (n >= 0) {
      c.sentFrom += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;  // the system says when it takes more
    // Reported as an event of its own, never inside the caller.
    c.failed = true;
    c.readable->setEnabled(false);
    c.writable->setEnabled(false);
    QTimer::singleShot(0, &owner_, [this, id] { failed(id); });
    return;
  }
  if (c.sentFrom < c.outbox.size()) {
    if (c.sentFrom > kKeptRoom && c.sentFrom * 2 > c.outbox.size()) {
      c.outbox.erase(0, c.sentFrom);
      c.sentFrom = 0;
    }
    c.writable->setEnabled(true);
    return;
  }
  c.outbox.clear();
  c.sentFrom = 0;
  if (c.outbox.capacity() > kKeptRoom) std::string().swap(c.outbox);
  c.writable->setEnabled(false);
  if (c.finishing) release(id);
}

void QtListener::failed(ConnectionId id) {
  Connection* connection = find(id);
  if (connection == nullptr) return;  // closed meanwhile
  const bool finishing = connection->finishing;
  release(id);
  if (!finishing) application_.dispatch([&] { events_.closed(id); });
}

std::size_t QtListener::unsent(ConnectionId id) const {
  const Connection* connection = find(id);
  return connection ? connection->outbox.size() - connection->sentFrom : 0;
}

void QtListener::setReading(ConnectionId id, bool reading) {
  Connection* connection = find(id);
  if (connection == nullptr || connection->reading == reading) return;
  connection->reading = reading;
  // What waits raises the notifier again: it is delivered as a later event of the loop.
  if (!connection->ended && !connection->failed) connection->readable->setEnabled(reading);
}

void QtListener::close(ConnectionId id) { release(id); }

void QtListener::finish(ConnectionId id) {
  Connection* connection = find(id);
  if (connection == nullptr) return;
  if (connection->failed || connection->sentFrom == connection->outbox.size()) {
    release(id);  // the system delivers what it took before the close
    return;
  }
  connection->finishing = true;
  connection->readable->setEnabled(false);
  std::erase_if(finishing_, [this](ConnectionId waiting) {
    const Connection* c = find(waiting);
    return c == nullptr || !c->finishing;
  });
  finishing_.push_back(id);
  while (finishing_.size() > kMaxFinishing) {
    release(finishing_.front());
    finishing_.pop_front();
  }
}

void QtListener::release(ConnectionId id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  connection.readable->setEnabled(false);
  connection.writable->setEnabled(false);
  connection.readable->deleteLater();
  connection.writable->deleteLater();
  ::close(connection.socket);
  connections_.erase(found);
}

std::string QtListener::peer(ConnectionId id) const {
  const Connection* connection = find(id);
  if (!connection) return {};
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getpeername(connection->socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return {};
  return AddressText(HostOf(storage), PortOf(storage));
}

std::string QtListener::local(ConnectionId id) const {
  const Connection* connection = find(id);
  if (!connection) return {};
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(connection->socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return {};
  return HostOf(storage);
}

QtListener::Connection* QtListener::find(ConnectionId id) {
  auto found = connections_.find(id);
  return found == connections_.end() ? nullptr : &found->second;
}

const QtListener::Connection* QtListener::find(ConnectionId id) const {
  auto found = connections_.find(id);
  return found == connections_.end() ? nullptr : &found->second;
}

}  // namespace ui

namespace ui {

QtDatagramPort::QtDatagramPort(Application& application, const std::string& host,
                               std::uint16_t port, std::size_t maxBytes, DatagramAnswer answer)
    : application_(application), answer_(std::move(answer)), buffer_(maxBytes + 1, '\0') {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!posix::ParseAddress(host, port, address, length))
    throw std::runtime_error(NotAnAddressText(host));
  socket_ = ::socket(address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::runtime_error(FailureOf(errno, host, port));
  const int on = 1;
  if (address.ss_family == AF_INET6)
    ::setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    ::close(socket_);
    throw std::runtime_error(FailureOf(error, host, port));
  }
  readable_ = new QSocketNotifier(socket_, QSocketNotifier::Read, &owner_);
  QObject::connect(readable_, &QSocketNotifier::activated, &owner_, [this] { readSome(); });
}

QtDatagramPort::~QtDatagramPort() {
  readable_->setEnabled(false);
  ::close(socket_);
}

void QtDatagramPort::readSome() {
  for (int taken = 0; taken < kDatagramsPerEvent; ++taken) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // MSG_TRUNC: the datagram's whole length, so that a longer one than the bound is seen.
    const ssize_t n = ::recvfrom(socket_, buffer_.data(), buffer_.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&peer), &length);
    if (n < 0) return;  // none waits, or the system's error for one datagram only
    if (static_cast<std::size_t>(n) >= buffer_.size()) continue;  // longer than the bound
    std::string reply;
    application_.dispatch(
        [&] { reply = answer_(std::string_view(buffer_.data(), static_cast<std::size_t>(n))); });
    if (!reply.empty())
      ::sendto(socket_, reply.data(), reply.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&peer), length);
  }
}

}  // namespace ui
