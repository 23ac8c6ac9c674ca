/*
 * Sits between a network listener and a server, decrypting what arrives and encrypting what the
 * server sends. The first byte of a connection decides whether it gets a TLS session or passes
 * through unchanged. Session calls only queue records, so each is followed by a flush that hands
 * them to the listener below. The map of connections is the shared state, and entries leave it
 * before the listener or the server is told of an end.
 */
#include "transports/tls/tls_listener.h"

namespace remote::tls {

TlsListener::TlsListener(Credentials& credentials, ui::ListenerEvents& events)
    : credentials_(credentials), events_(events) {}

// The listener goes first, while the map is still there for any event raised during its
// destruction; member order alone would destroy the map earlier.
TlsListener::~TlsListener() { listener_.reset(); }

// False as well for an unknown connection and for one whose first byte has not come.
bool TlsListener::plain(ui::ConnectionId connection) const {
  const auto found = connections_.find(connection);
  return found != connections_.end() && found->second.plain;
}

void TlsListener::flush(ui::ConnectionId connection, Connection& state) {
  if (state.session == nullptr) return;
  const std::string records = state.session->takeOutgoing();
  if (!records.empty()) listener_->send(connection, records);
}

void TlsListener::send(ui::ConnectionId connection, std::string_view bytes) {
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  Connection& state = found->second;
  if (state.plain || state.session == nullptr) {
    listener_->send(connection, bytes);
    return;
  }
  state.session->send(bytes);
  flush(connection, state);
}

void TlsListener::close(ui::ConnectionId connection) {
  connections_.erase(connection);
  listener_->close(connection);
}

void TlsListener::finish(ui::ConnectionId connection) {
  const auto found = connections_.find(connection);
  if (found != connections_.end()) {
    if (found->second.session != nullptr) {
      // The closing alert has to be queued and flushed while the session exists, hence before the
      // erase.
      found->second.session->close();
      flush(connection, found->second);
    }
    connections_.erase(found);
  }
  listener_->finish(connection);
}

void TlsListener::connected(ui::ConnectionId connection) {
  // Entered before the server hears of it, so the server may already send or close from inside its
  // event.
  connections_.try_emplace(connection);
  events_.connected(connection);
}

void TlsListener::received(ui::ConnectionId connection, std::string_view bytes) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || bytes.empty()) return;
  Connection& state = found->second;
  if (!state.decided) {
    // Decided once, on the first byte: a request starting with the G of GET makes the whole
    // connection plain.
    state.decided = true;
    state.plain = static_cast<unsigned char>(bytes.front()) != kHandshakeRecord;
    try {
      if (!state.plain) state.session = std::make_unique<ServerSession>(credentials_);
    } catch (...) {
      // No TLS for this connection (the library is out of memory): it alone ends.
      connections_.erase(found);
      listener_->close(connection);
      events_.closed(connection);
      return;
    }
  }
  if (state.plain) {
    events_.received(connection, bytes);
    return;
  }
  std::string plain;
  const ServerSession::State after = state.session->receive(bytes, plain);
  // Sent even when no plaintext came out, since handshake answers and alerts are produced by
  // receiving too.
  flush(connection, state);
  if (after == ServerSession::State::Failed) {
    // The alert that says why goes out first.
    connections_.erase(found);
    listener_->finish(connection);
    events_.closed(connection);
    return;
  }
  // The server may close the connection from inside its events: nothing of it is used after.
  if (!plain.empty()) events_.received(connection, plain);
  // Looked up again because the event above may have erased the entry, leaving found and state
  // dangling.
  const auto still = connections_.find(connection);
  if (after == ServerSession::State::Ended && still != connections_.end() && !still->second.ended) {
    still->second.ended = true;
    events_.ended(connection);
  }
}

void TlsListener::ended(ui::ConnectionId connection) {
  const auto found = connections_.find(connection);
  // A peer may send its closing alert and then end the stream; the flag lets the server hear of it
  // once.
  if (found == connections_.end() || found->second.ended) return;
  found->second.ended = true;
  events_.ended(connection);
}

void TlsListener::closed(ui::ConnectionId connection) {
  connections_.erase(connection);
  events_.closed(connection);
}

}  // namespace remote::tls
