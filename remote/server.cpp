#include "remote/server.h"

#include <chrono>
#include <deque>
#include <map>

#include "remote/instrument.h"
#include "remote/session.h"

namespace remote {

class Server::Impl final : public ui::ListenerEvents {
 public:
  Impl(ui::Application& application, console::TMainForm& form, std::string serial)
      : application_(application), instrument_(form, std::move(serial)) {}
  ~Impl() override {
    listener_.reset();  // no event follows
    alive_.reset();     // a turn still posted finds the server gone
  }

  void listen(const std::string& host, std::uint16_t port) {
    listener_.reset();
    clients_.clear();
    ready_.clear();
    listener_ = application_.listen(host, port, *this);
  }
  std::string address() const { return listener_ ? listener_->address() : std::string(); }

  void connected(ui::ConnectionId connection) override {
    try {
      std::size_t live = 0;
      for (const auto& [id, client] : clients_)
        if (!client.gone) ++live;
      if (live >= kMaxClients) {
        listener_->close(connection);
        return;
      }
      // A session's end, however its connection ends, gives back the lock it held.
      clients_.emplace(connection,
                       Client{std::make_unique<Session>(instrument_, listener_->peer(connection))});
    } catch (...) {
      drop(connection);
    }
  }

  void received(ui::ConnectionId connection, std::string_view bytes) override {
    try {
      const auto found = clients_.find(connection);
      if (found == clients_.end() || found->second.gone) return;
      Client& client = found->second;
      const std::size_t lines = client.session->feed(bytes);
      ready_.insert(ready_.end(), lines, connection);
      // Only complete lines hold reading up: a line still arriving is bounded by the framing,
      // and pausing before its end would wait for a step that never comes.
      if (!client.paused && client.session->lines() > 0 &&
          client.session->waiting() > kInputPause) {
        client.paused = true;
        listener_->setReading(connection, false);
      }
      schedule();
    } catch (...) {
      drop(connection);
    }
  }

  void closed(ui::ConnectionId connection) override {
    const auto found = clients_.find(connection);
    if (found == clients_.end()) return;
    // Lines that arrived whole before the close are still carried out; the rest is lost.
    if (found->second.session->lines() == 0 && !found->second.session->underway())
      clients_.erase(found);
    else
      found->second.gone = true;
  }

 private:
  struct Client {
    std::unique_ptr<Session> session;
    bool gone = false;    // the peer closed; its waiting lines still run, nothing is sent
    bool paused = false;  // its reading is paused until its input drains
  };

  void schedule() {
    if (posted_ || ready_.empty()) return;
    posted_ = true;
    std::weak_ptr<int> alive = alive_;
    application_.post([this, alive] {
      if (alive.expired()) return;
      turn();
    });
  }

  // One turn of the loop: a bounded batch of commands, lines in the order they arrived.
  void turn() {
    posted_ = false;
    const auto start = std::chrono::steady_clock::now();
    std::size_t done = 0;
    while (!ready_.empty() && done < kCommandsPerTurn) {
      if (done > 0 &&
          std::chrono::steady_clock::now() - start >= std::chrono::microseconds(kTurnMicroseconds))
        break;
      const ui::ConnectionId connection = ready_.front();
      if (clients_.count(connection) == 0) {  // dropped meanwhile
        ready_.pop_front();
        continue;
      }
      // A line left under way keeps the head of the queue until it is done.
      if (step(connection, kCommandsPerTurn - done, done)) ready_.pop_front();
    }
    try {
      schedule();
    } catch (...) {
      // The loop cannot take a task: nothing more can be served than what the next bytes bring.
      posted_ = false;
    }
  }

  // Carries out commands of the connection's line; true when the line is done.
  bool step(ui::ConnectionId connection, std::size_t maxCommands, std::size_t& done) {
    try {
      Client& client = clients_.at(connection);
      answer_.clear();
      if (client.session->step(answer_, maxCommands, done) == Session::Progress::Underway)
        return false;
      if (client.gone) {
        if (client.session->lines() == 0 && !client.session->underway()) clients_.erase(connection);
        return true;
      }
      if (!answer_.empty()) {
        listener_->send(connection, answer_);
        if (listener_->unsent(connection) > kMaxUnsent) {
          drop(connection);
          return true;
        }
      }
      if (client.paused &&
          (client.session->waiting() <= kInputResume || client.session->lines() == 0)) {
        client.paused = false;
        listener_->setReading(connection, true);
      }
    } catch (...) {
      drop(connection);  // costs only this client
      ++done;
    }
    return true;
  }

  void drop(ui::ConnectionId connection) noexcept {
    clients_.erase(connection);
    try {
      if (listener_) listener_->close(connection);
    } catch (...) {
      // The connection is forgotten either way.
    }
  }

  ui::Application& application_;
  Instrument instrument_;  // outlives the sessions
  std::unique_ptr<ui::Listener> listener_;
  std::map<ui::ConnectionId, Client> clients_;
  std::deque<ui::ConnectionId> ready_;  // one entry per complete line, in arrival order
  std::string answer_;
  bool posted_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

Server::Server(ui::Application& application, console::TMainForm& form, std::string serial)
    : impl_(std::make_unique<Impl>(application, form, std::move(serial))) {}

Server::~Server() = default;

void Server::listen(const std::string& host, std::uint16_t port) { impl_->listen(host, port); }

std::string Server::address() const { return impl_->address(); }

}  // namespace remote
