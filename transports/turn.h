// Remote work runs in turns of the window thread's loop, each bounded, so that the operator's
// input is served between them whatever the clients send; every transport's server takes its
// clients' lines this way.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "instrument/session.h"
#include "ui/ui.h"

namespace remote {

// Commands carried out in one turn of the loop, at most, before the operator's input is served
// (a line counts one at least; a line of more commands goes on in the next turns, before any
// other line); a turn also ends once it has taken kTurnMicroseconds, checked after every
// command.
inline constexpr std::size_t kCommandsPerTurn = 32;
inline constexpr long kTurnMicroseconds = 4000;
// Lines taken in one turn, at most: a line without commands (empty, or only ';') costs no
// command, so a flood of them is served a delivery at a time, not 32 lines per turn.
inline constexpr std::size_t kLinesPerTurn = 1024;

// The answers of one line are bounded by kMaxLineAnswer (1 MiB; -223 for the query that would
// pass it). A client that has more than kMaxUnsent of answers unsent when the next ones are
// ready is dropped: it stopped reading. So a client that reads is never dropped for one large
// line, and one client's answers waiting are at most kMaxUnsent and one turn's answers.
inline constexpr std::size_t kMaxUnsent = 1024 * 1024;

// What one turn may still do.
class TurnBudget {
 public:
  TurnBudget() : deadline(Session::Clock::now() + std::chrono::microseconds(kTurnMicroseconds)) {}
  // Whether another line may be taken: the turn's first always is.
  bool more() const {
    return done < kCommandsPerTurn && lines < kLinesPerTurn &&
           (lines == 0 || Session::Clock::now() < deadline);
  }
  std::size_t commandsLeft() const { return kCommandsPerTurn - done; }

  const Session::Clock::time_point deadline;
  std::size_t done = 0;   // commands carried out
  std::size_t lines = 0;  // lines taken
};

// Runs a server's turns on the loop, one at a time: the first at once when work arrives on an
// idle server and the loop lets it, every further one posted, so that the operator's input is
// served between two turns. A turn still posted when the server is gone does nothing.
class Turns {
 public:
  Turns(ui::Application& application, std::function<void()> turn)
      : application_(application), turn_(std::move(turn)) {}
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;

  // For work that has just arrived: a turn at once, inside the event being served, when no turn
  // is posted or under way (so no other work waits before it) and the loop lets work run now;
  // otherwise a turn is posted, as schedule does. The turn posts the next when work is left.
  void start() {
    if (posted_ || running_ || !application_.takeTurnNow()) {
      schedule();
      return;
    }
    run();
  }

  // Posts a turn unless one is posted already. Raises when the loop cannot take a task; the
  // next call tries again.
  void schedule() {
    if (posted_) return;
    std::weak_ptr<int> alive = alive_;
    application_.post([this, alive] {
      if (alive.expired()) return;
      posted_ = false;
      run();
    });
    posted_ = true;
  }

 private:
  void run() {
    struct Ended {
      bool& running;
      ~Ended() { running = false; }
    } ended{running_};
    running_ = true;
    turn_();
  }

  ui::Application& application_;
  std::function<void()> turn_;
  bool posted_ = false;
  bool running_ = false;  // a turn is under way: work that arrives meanwhile waits for the next
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace remote
