// The listening socket of the Qt window layer: the listening socket and each connection are the
// system's sockets with socket notifiers, served by the window thread's own event loop. Qt's
// network module is not used: QTcpSocket closes a connection as soon as the peer ends its
// sending side, so a peer that half-closes could never get its answers, and the module with
// the libraries it loads would cost the program more memory than its whole window. Every event
// goes through Application::dispatch.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "ui/listener.h"

namespace ui {

class Application;

class QtListener final : public Listener {
 public:
  // What one read takes from the system; the rest stays there, so that the peer's TCP window
  // closes while reading is paused.
  static constexpr qint64 kReadBuffer = kMaxDelivery;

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
  std::string local(ConnectionId connection) const override;
  void finish(ConnectionId connection) override;

 private:
  struct Connection {
    int socket = -1;
    // The listener's children: released with deleteLater, since a release may run inside one
    // of their own signals.
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
    std::string outbox;  // bytes the system has not taken yet, from sentFrom on
    std::size_t sentFrom = 0;
    bool reading = true;
    bool ended = false;      // the peer sends no more
    bool failed = false;     // a send failed: the close is reported as an event of its own
    bool finishing = false;  // closes once the outbox is empty; no event follows
  };

  void accept();
  void readSome(ConnectionId id);
  void flush(ConnectionId id);
  void failed(ConnectionId id);
  void release(ConnectionId id);
  Connection* find(ConnectionId id);
  const Connection* find(ConnectionId id) const;

  Application& application_;
  ListenerEvents& events_;
  QObject owner_;  // the notifiers' parent and the context of their connections
  int listening_ = -1;
  QSocketNotifier* accepting_ = nullptr;
  QTimer acceptRetry_;
  std::map<ConnectionId, Connection> connections_;
  std::deque<ConnectionId> finishing_;  // oldest first
  ConnectionId next_ = 1;
  std::string buffer_;  // what one read takes
};

// A UDP port of the Qt window layer, answered datagram by datagram on the window thread.
class QtDatagramPort final : public DatagramPort {
 public:
  QtDatagramPort(Application& application, const std::string& host, std::uint16_t port,
                 std::size_t maxBytes, DatagramAnswer answer);
  ~QtDatagramPort() override;

 private:
  void readSome();

  Application& application_;
  DatagramAnswer answer_;
  QObject owner_;
  int socket_ = -1;
  QSocketNotifier* readable_ = nullptr;
  std::string buffer_;  // one datagram of the bound, and one byte more
};

}  // namespace ui
