// One client's conversation: its byte stream framed into lines, each line carried out whole,
// the answers of its queries, and its own status registers and error queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/MainUnit.h"
#include "instrument/commands.h"
#include "instrument/error_queue.h"
#include "instrument/framing.h"
#include "instrument/instrument.h"
#include "instrument/status.h"

namespace remote {

// The answers of one line, at most: the largest useful answer (every channel of a list of 4096
// entries) is about 8 KB. A query that would pass it answers nothing and queues -223.
inline constexpr std::size_t kMaxLineAnswer = 1024 * 1024;

class Session {
 public:
  // A client of the shared instrument; peer: its address ("127.0.0.1:45678"), which the others
  // see while it holds the lock. Its lock ends when the session does.
  // frontPanel: the operator's page, whose changes end a scan first.
  Session(Instrument& instrument, std::string peer, bool frontPanel = false);
  // The one client of an instrument of its own; serial: the serial number field of *IDN?.
  Session(console::TMainForm& form, std::string serial);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Takes received bytes; returns how many lines they completed.
  std::size_t feed(std::string_view bytes) { return framer_.feed(bytes); }
  // Complete lines waiting, and every byte held (waiting lines and the line still coming).
  std::size_t lines() const { return framer_.lines(); }
  std::size_t waiting() const { return framer_.waiting(); }

  // Carries out the oldest complete line whole and appends its answers to answer. False when
  // no line waits.
  bool runLine(std::string& answer);
  // Carries out one line (without its line end): the answers of its queries, joined by ';' and
  // ended by LF, go to answer; nothing when it has no query that answered. Never raises for
  // what a client sends.
  void execute(std::string_view line, std::string& answer);

  // A line of many commands may take longer than the operator can wait: it can be carried out
  // a few commands at a time. Nothing of the connection's next line runs before it is done.
  enum class Progress {
    Idle,      // no line under way and none waiting
    Done,      // the line is done; its answers were appended
    Underway,  // commands of the line are left
    Held,      // a *WAI or *OPC? waits for the client's scan: nothing runs until it ends
  };
  static constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();
  using Clock = std::chrono::steady_clock;
  // Carries out at most maxCommands (at least one) commands of the line under way, or of the
  // oldest waiting line, and none after deadline has passed; counts them in done (a line that
  // is dropped whole counts one, a line without commands none).
  Progress step(std::string& answer, std::size_t maxCommands, std::size_t& done,
                Clock::time_point deadline = Clock::time_point::max());
  bool underway() const { return underway_; }
  // Whether the line under way waits, at a *WAI or *OPC?, for the client's scan to end; once it
  // has ended, step goes on with the line.
  bool held() const;
  // Gives up the line held for the client's scan and the lines waiting behind it: none of
  // their commands run, none of their answers come. The scan goes on. False when no line is
  // held.
  bool abandonHeld();

  ErrorQueue& errors() { return status_.errors; }
  Status& status() { return status_; }
  OwnerId id() const { return id_; }
  // Who the client is, as the others see it while it holds the lock.
  const std::string& peer() const { return peer_; }

 private:
  // Starts the line in line_; false when it is done at once (an overrun, bytes not text).
  bool begin();
  void runCommand(std::string_view text);

  std::unique_ptr<Instrument> own_;  // only for a session on an instrument of its own
  Instrument& instrument_;
  std::string peer_;
  Status status_;
  OwnerId id_;
  LineFramer framer_;
  Line line_;
  // The line under way: its commands, the next one, its answers so far, its current path.
  bool underway_ = false;
  std::vector<std::string_view> commands_;
  std::size_t next_ = 0;
  bool answered_ = false;
  std::string answers_;
  HeaderPath path_;  // where its next header without a leading ':' starts
  bool frontPanel_ = false;
  Hold hold_ = Hold::None;  // what the line under way waits at
};

}  // namespace remote
