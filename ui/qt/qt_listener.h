// The listening socket of the Qt window layer: a QTcpServer and its QTcpSockets, served by the
// window thread's own event loop. Every event goes through Application::dispatch.
#pragma once

#include <QObject>
#include <QTcpServer>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "ui/listener.h"

class QTcpSocket;

namespace ui {

class Application;

class QtListener final : public Listener {
 public:
  // What the socket holds of a connection's input before it stops reading from the system, so
  // that the peer's TCP window closes while reading is paused.
  static constexpr qint64 kReadBuffer = 16 * 1024;

  // Listens on host and port; raises a failure naming the address and the reason.
  QtListener(Application& application, const std::string& host, std::uint16_t port,
             ListenerEvents& events);
  ~QtListener() override;

  std::string address() const override;
  void send(ConnectionId connection, std::string_view bytes) override;
  std::size_t unsent(ConnectionId connection) const override;
  void setReading(ConnectionId connection, bool reading) override;
  void close(ConnectionId connection) override;
  std::string peer(ConnectionId connection) const override;

 private:
  struct Connection {
    QTcpSocket* socket = nullptr;
    bool reading = true;
    bool peerGone = false;  // the peer closed; what it sent before may still wait
  };

  void accept();
  void deliver(ConnectionId id);
  void peerClosed(ConnectionId id);
  // Drops the connection; flush: the answers that wait are sent before it closes.
  void forget(ConnectionId id, bool flush);
  Connection* find(ConnectionId id);
  const Connection* find(ConnectionId id) const;

  Application& application_;
  ListenerEvents& events_;
  QTcpServer server_;
  std::map<ConnectionId, Connection> connections_;
  ConnectionId next_ = 1;
};

}  // namespace ui
