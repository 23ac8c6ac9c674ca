#include "ui/qt/qt_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "ui/ui.h"

namespace ui {
namespace {

// Connections taken per accept event; more waiting ones raise the event again.
constexpr int kAcceptsPerEvent = 16;
// What an outbox keeps of its room once it is empty: more was grown for one large answer.
constexpr std::size_t kKeptRoom = 64 * 1024;

// Why the address cannot be taken.
std::string FailureOf(const QTcpServer& server, const std::string& host, std::uint16_t port) {
  ListenFailure failure = ListenFailure::Other;
  switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError: failure = ListenFailure::InUse; break;
    case QAbstractSocket::SocketAddressNotAvailableError:
      failure = ListenFailure::NotThisMachine;
      break;
    case QAbstractSocket::SocketAccessError: failure = ListenFailure::NoPermission; break;
    case QAbstractSocket::UnsupportedSocketOperationError:
      failure = ListenFailure::NoProtocol;
      break;
    default: break;
  }
  return ListenFailureText(failure, host, port, server.errorString().toStdString());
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
  QHostAddress address;
  if (!address.setAddress(QString::fromStdString(host)))
    throw std::runtime_error(NotAnAddressText(host));
  if (!server_.listen(address, port)) throw std::runtime_error(FailureOf(server_, host, port));
  // The connections are taken here, so that a shortage of descriptors rests accepting for a
  // while instead of retrying at once, and is over once they are free again.
  server_.pauseAccepting();
  accepting_ = new QSocketNotifier(server_.socketDescriptor(), QSocketNotifier::Read, &server_);
  QObject::connect(accepting_, &QSocketNotifier::activated, &server_, [this] { accept(); });
  acceptRetry_.setSingleShot(true);
  acceptRetry_.setInterval(kAcceptRetryMilliseconds);
  QObject::connect(&acceptRetry_, &QTimer::timeout, &server_,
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
  connections_.clear();  // the notifiers are the server's children and go with it
  server_.close();
}

std::string QtListener::address() const {
  return AddressText(server_.serverAddress().toString().toStdString(), server_.serverPort());
}

void QtListener::accept() {
  const int listening = static_cast<int>(server_.socketDescriptor());
  for (int taken = 0; taken < kAcceptsPerEvent; ++taken) {
    const int s = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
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
    connection.readable = new QSocketNotifier(s, QSocketNotifier::Read, &server_);
    connection.writable = new QSocketNotifier(s, QSocketNotifier::Write, &server_);
    connection.writable->setEnabled(false);
    QObject::connect(connection.readable, &QSocketNotifier::activated, &server_,
                     [this, id] { readSome(id); });
    QObject::connect(connection.writable, &QSocketNotifier::activated, &server_,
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
    QTimer::singleShot(0, &server_, [this, id] { failed(id); });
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
  QHostAddress address(reinterpret_cast<const sockaddr*>(&storage));
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  if (mapped) address = QHostAddress(v4);  // an IPv4 peer of a dual-stack socket
  return AddressText(address.toString().toStdString(), PortOf(storage));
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
