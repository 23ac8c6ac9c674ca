// A listener whose connections speak TLS: it stands between the window layer's listener and a
// server's events, so the server reads and writes plaintext as over any other listener. A
// connection whose first byte is no TLS handshake is handed on as it came, marked plain, so the
// server can answer it with a redirect to HTTPS.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "transports/tls/tls_session.h"
#include "ui/listener.h"

namespace remote::tls {

class TlsListener final : public ui::Listener, public ui::ListenerEvents {
 public:
  // events: the server's; credentials outlive the listener.
  TlsListener(Credentials& credentials, ui::ListenerEvents& events);
  ~TlsListener() override;

  // The window layer's listener, made with this as its events.
  void attach(std::unique_ptr<ui::Listener> listener) { listener_ = std::move(listener); }
  // Whether the connection's first byte was no TLS record: its bytes are plain HTTP.
  bool plain(ui::ConnectionId connection) const;

  // ui::Listener, for the server: plaintext in and out.
  std::string address() const override { return listener_->address(); }
  void send(ui::ConnectionId connection, std::string_view bytes) override;
  std::size_t unsent(ui::ConnectionId connection) const override {
    return listener_->unsent(connection);
  }
  void setReading(ui::ConnectionId connection, bool reading) override {
    listener_->setReading(connection, reading);
  }
  void close(ui::ConnectionId connection) override;
  std::string peer(ui::ConnectionId connection) const override {
    return listener_->peer(connection);
  }
  std::string local(ui::ConnectionId connection) const override {
    return listener_->local(connection);
  }
  void finish(ui::ConnectionId connection) override;

  // ui::ListenerEvents, from the window layer: records in.
  void connected(ui::ConnectionId connection) override;
  void received(ui::ConnectionId connection, std::string_view bytes) override;
  void ended(ui::ConnectionId connection) override;
  void closed(ui::ConnectionId connection) override;

 private:
  struct Connection {
    bool decided = false;  // its first byte has come
    bool plain = false;
    bool ended = false;  // the server was told the peer sends no more
    std::unique_ptr<ServerSession> session;
  };
  void flush(ui::ConnectionId connection, Connection& state);

  Credentials& credentials_;
  ui::ListenerEvents& events_;
  std::unique_ptr<ui::Listener> listener_;
  std::map<ui::ConnectionId, Connection> connections_;
};

}  // namespace remote::tls
