#include "transports/raw/server.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "instrument/session.h"

namespace remote {

class Server::Impl final : public ui::ListenerEvents {
 public:
  Impl(ui::Application& application, console::TMainForm& form, std::string serial)
      : application_(application),
        own_(std::make_unique<Instrument>(form, std::move(serial))),
        instrument_(*own_) {
    watch();
  }
  Impl(ui::Application& application, Instrument& instrument)
      : application_(application), instrument_(instrument) {
    watch();
  }
  ~Impl() override {
    application_.removeWatcher(watcher_);
    listener_.reset();  // no event follows
  }

  void listen(const std::string& host, std::uint16_t port) {
    listener_.reset();
    clients_.clear();
    ready_.clear();
    listener_ = application_.listen(host, port, *this);
  }
  std::string address() const { return listener_ ? listener_->address() : std::string(); }
  std::string host() const { return listener_ ? listener_->host() : std::string(); }
  std::uint16_t port() const { return listener_ ? listener_->port() : 0; }

  void connected(ui::ConnectionId connection) override {
    try {
      // A client that closed still holds its place while its lines wait.
      if (clients_.size() >= kMaxClients) {
        listener_->close(connection);
        return;
      }
      // A session's end, however its connection ends, gives back the lock it held.
      Client client;
      client.session = std::make_unique<Session>(instrument_, listener_->peer(connection));
      clients_.emplace(connection, std::move(client));
    } catch (...) {
      drop(connection);
    }
  }

  void received(ui::ConnectionId connection, std::string_view bytes) override {
    try {
      Client* client = find(connection);
      if (client == nullptr || client->gone || client->ended) return;
      const std::size_t lines = client->session->feed(bytes);
      if (lines > 0 && held_.count(connection) > 0) {
        held_[connection] += lines;  // they wait behind the held line
      } else if (lines > 0) {
        if (!ready_.empty() && ready_.back().connection == connection)
          ready_.back().lines += lines;
        else
          ready_.push_back(Run{connection, lines});
      }
      // Only complete lines hold reading up: a line still arriving is bounded by the framing,
      // and pausing before its end would wait for a step that never comes.
      const Session& session = *client->session;
      if (!client->paused && session.lines() > 0 &&
          (session.waiting() > kInputPause || session.lines() > kInputLines)) {
        client->paused = true;
        listener_->setReading(connection, false);
      }
      // On an idle server the first turn runs in this event, so a lone query's answer leaves
      // with it.
      if (!ready_.empty()) turns_.start();
    } catch (...) {
      drop(connection);
    }
  }

  void ended(ui::ConnectionId connection) override {
    Client* client = find(connection);
    if (client == nullptr) return;
    // The lines it sent whole are still carried out and answered; a line cut off is lost.
    client->ended = true;
    retireIfDone(connection);
  }

  void closed(ui::ConnectionId connection) override {
    Client* client = find(connection);
    if (client == nullptr) return;
    // Lines that arrived whole before the close are still carried out; the rest is lost. A scan
    // it started has nobody left to end it but the operator: it ends.
    instrument_.scan().ownerGone(client->session->id());
    client->gone = true;
    client->answer.clear();
    retireIfDone(connection);
  }

 private:
  struct Client {
    std::unique_ptr<Session> session;
    bool gone = false;     // reset or failed: its waiting lines still run, nothing is sent
    bool ended = false;    // sends no more: its waiting lines run and are answered, then it goes
    bool paused = false;   // its reading is paused until its input drains
    bool failed = false;   // carrying out its line failed: it is dropped at the turn's end
    bool touched = false;  // this turn ran its commands
    std::string answer;    // this turn's answers, sent in one write at the turn's end
  };
  // Complete lines of one connection that arrived one after another.
  struct Run {
    ui::ConnectionId connection;
    std::size_t lines;
  };

  Client* find(ui::ConnectionId connection) {
    const auto found = clients_.find(connection);
    return found == clients_.end() ? nullptr : &found->second;
  }

  void schedule() {
    if (!ready_.empty()) turns_.schedule();
  }

  // One turn of the loop: a bounded batch of commands, lines in the order they arrived, then
  // each client's answers of the turn in one write.
  void turn() {
    TurnBudget budget;
    while (!ready_.empty() && budget.more()) {
      const ui::ConnectionId connection = ready_.front().connection;
      Client* client = find(connection);
      if (client == nullptr || client->failed) {  // dropped, or to be dropped
        ready_.pop_front();
        continue;
      }
      if (!client->touched) {
        client->touched = true;
        touched_.push_back(connection);
      }
      ++budget.lines;
      // A line left under way keeps the head of the queue until it is done; one held by a *WAI
      // or *OPC? steps aside, with the client's lines after it, until the scan ends.
      const bool done = step(*client, budget);
      if (client->session->held()) {
        held_[connection] += ready_.front().lines;
        ready_.pop_front();
      } else if (done && --ready_.front().lines == 0) {
        ready_.pop_front();
      }
    }
    finishTurn();
    try {
      schedule();
    } catch (...) {
      // The loop cannot take a task: nothing more can be served than what the next bytes bring.
    }
  }

  // Carries out commands of the client's line; true when the line is done.
  bool step(Client& client, TurnBudget& budget) {
    try {
      const Session::Progress progress =
          client.session->step(client.answer, budget.commandsLeft(), budget.done, budget.deadline);
      return progress != Session::Progress::Underway && progress != Session::Progress::Held;
    } catch (...) {
      // Costs only this client: it is dropped when its turn ends.
      client.gone = true;
      client.failed = true;
      ++budget.done;
      return true;
    }
  }

  // Sends each client's answers of the turn, resumes reading that drained, and lets go of the
  // clients that are done. No reference to a client is held across a call of the listener.
  void finishTurn() {
    std::vector<ui::ConnectionId> touched;
    touched.swap(touched_);
    for (const ui::ConnectionId connection : touched) {
      Client* client = find(connection);
      if (client == nullptr) continue;
      client->touched = false;
      if (client->failed) {
        drop(connection);
        continue;
      }
      try {
        if (client->gone) client->answer.clear();
        if (!client->answer.empty()) {
          if (listener_->unsent(connection) > kMaxUnsent) {
            drop(connection);  // it stopped reading
            continue;
          }
          std::string answer;
          answer.swap(client->answer);
          listener_->send(connection, answer);
          client = find(connection);
          if (client == nullptr) continue;
          // A turn's answers rarely need much room; what one large line grew goes.
          if (answer.capacity() <= kKeptAnswerRoom) {
            answer.clear();
            client->answer.swap(answer);
          }
        }
        const Session& session = *client->session;
        if (client->paused && !client->gone && !client->ended &&
            ((session.waiting() <= kInputResume && session.lines() <= kInputLinesResume) ||
             session.lines() == 0)) {
          client->paused = false;
          listener_->setReading(connection, true);
        }
        retireIfDone(connection);
      } catch (...) {
        drop(connection);
      }
    }
  }

  // A client that closed or ended goes once none of its lines is left.
  void retireIfDone(ui::ConnectionId connection) {
    Client* client = find(connection);
    if (client == nullptr || !(client->gone || client->ended) || client->touched) return;
    if (client->session->lines() > 0 || client->session->underway()) return;
    const bool gone = client->gone;
    clients_.erase(connection);
    if (gone || !listener_) return;
    try {
      listener_->finish(connection);
    } catch (...) {
      drop(connection);
    }
  }

  // After every event of the loop: clients held for a scan that has ended go back in line.
  void watch() {
    watcher_ = application_.addWatcher([this] {
      if (held_.empty()) return;
      try {
        for (auto it = held_.begin(); it != held_.end();) {
          Client* client = find(it->first);
          if (client != nullptr && client->session->held()) {
            ++it;
            continue;
          }
          if (client != nullptr) ready_.push_back(Run{it->first, it->second});
          it = held_.erase(it);
        }
        schedule();
      } catch (...) {
        // The loop cannot take a task now: the next event looks again.
      }
    });
  }

  void drop(ui::ConnectionId connection) noexcept {
    held_.erase(connection);
    clients_.erase(connection);
    try {
      if (listener_) listener_->close(connection);
    } catch (...) {
      // The connection is forgotten either way.
    }
  }

  static constexpr std::size_t kKeptAnswerRoom = 64 * 1024;

  ui::Application& application_;
  std::unique_ptr<Instrument> own_;  // only for a server with an instrument of its own
  Instrument& instrument_;           // outlives the sessions
  std::unique_ptr<ui::Listener> listener_;
  std::map<ui::ConnectionId, Client> clients_;
  std::deque<Run> ready_;                         // the complete lines, in arrival order
  std::map<ui::ConnectionId, std::size_t> held_;  // lines of clients held for a scan
  int watcher_ = 0;
  std::vector<ui::ConnectionId> touched_;  // the clients this turn ran, in order
  Turns turns_{application_, [this] { turn(); }};
};

Server::Server(ui::Application& application, console::TMainForm& form, std::string serial)
    : impl_(std::make_unique<Impl>(application, form, std::move(serial))) {}

Server::Server(ui::Application& application, Instrument& instrument)
    : impl_(std::make_unique<Impl>(application, instrument)) {}

Server::~Server() = default;

void Server::listen(const std::string& host, std::uint16_t port) { impl_->listen(host, port); }

std::string SocketResource(const std::string& host, std::uint16_t port) {
  return "TCPIP::" + host + "::" + std::to_string(port) + "::SOCKET";
}

std::string Server::address() const { return impl_->address(); }

std::string Server::host() const { return impl_->host(); }

std::uint16_t Server::port() const { return impl_->port(); }

}  // namespace remote
