#include "ui/qt/qt_listener.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <stdexcept>

#include "ui/ui.h"

namespace ui {
namespace {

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

}  // namespace

QtListener::QtListener(Application& application, const std::string& host, std::uint16_t port,
                       ListenerEvents& events)
    : application_(application), events_(events) {
  QHostAddress address;
  if (!address.setAddress(QString::fromStdString(host)))
    throw std::runtime_error(NotAnAddressText(host));
  if (!server_.listen(address, port)) throw std::runtime_error(FailureOf(server_, host, port));
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
}

QtListener::~QtListener() {
  for (auto& [id, connection] : connections_) {
    QObject::disconnect(connection.socket, nullptr, &server_, nullptr);
    connection.socket->abort();
  }
  connections_.clear();  // the sockets are the server's children and go with it
  server_.close();
}

std::string QtListener::address() const {
  return AddressText(server_.serverAddress().toString().toStdString(), server_.serverPort());
}

void QtListener::accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    const ConnectionId id = next_++;
    socket->setReadBufferSize(kReadBuffer);
    connections_[id] = Connection{socket};
    QObject::connect(socket, &QTcpSocket::readyRead, &server_, [this, id] { deliver(id); });
    QObject::connect(socket, &QTcpSocket::disconnected, &server_, [this, id] { peerClosed(id); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, &server_,
                     [this, id](QAbstractSocket::SocketError) { peerClosed(id); });
    application_.dispatch([&] { events_.connected(id); });
  }
}

void QtListener::deliver(ConnectionId id) {
  // The handler may pause reading, close this connection or any other one.
  for (Connection* connection = find(id); connection && connection->reading;
       connection = find(id)) {
    if (connection->socket->bytesAvailable() <= 0) {
      if (connection->peerGone) {
        forget(id, true);
        application_.dispatch([&] { events_.closed(id); });
      }
      return;
    }
    const QByteArray bytes = connection->socket->read(kReadBuffer);
    application_.dispatch(
        [&] { events_.received(id, std::string_view(bytes.constData(), bytes.size())); });
  }
}

void QtListener::peerClosed(ConnectionId id) {
  Connection* connection = find(id);
  if (!connection || connection->peerGone) return;
  connection->peerGone = true;
  // What the peer sent before it went is still served; the close follows it.
  if (connection->reading) deliver(id);
}

void QtListener::send(ConnectionId id, std::string_view bytes) {
  Connection* connection = find(id);
  if (!connection || connection->peerGone) return;
  connection->socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
  // The answer leaves now, as far as the system takes it, not at the loop's next turn.
  connection->socket->flush();
}

std::size_t QtListener::unsent(ConnectionId id) const {
  const Connection* connection = find(id);
  return connection ? static_cast<std::size_t>(connection->socket->bytesToWrite()) : 0;
}

void QtListener::setReading(ConnectionId id, bool reading) {
  Connection* connection = find(id);
  if (!connection || connection->reading == reading) return;
  connection->reading = reading;
  // What waits is delivered as a later event of the loop, not inside the caller.
  if (reading)
    QMetaObject::invokeMethod(
        &server_, [this, id] { deliver(id); }, Qt::QueuedConnection);
}

void QtListener::close(ConnectionId id) { forget(id, false); }

void QtListener::forget(ConnectionId id, bool flush) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  QTcpSocket* socket = found->second.socket;
  connections_.erase(found);
  QObject::disconnect(socket, nullptr, &server_, nullptr);
  // A peer that only closed its sending side still gets the answers to what it sent.
  if (flush && socket->state() != QAbstractSocket::UnconnectedState && socket->bytesToWrite() > 0) {
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    return;
  }
  socket->abort();
  socket->deleteLater();  // this may run inside one of the socket's own signals
}

std::string QtListener::peer(ConnectionId id) const {
  const Connection* connection = find(id);
  if (!connection) return {};
  QHostAddress address = connection->socket->peerAddress();
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  if (mapped) address = QHostAddress(v4);  // an IPv4 peer of a dual-stack socket
  return AddressText(address.toString().toStdString(), connection->socket->peerPort());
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
