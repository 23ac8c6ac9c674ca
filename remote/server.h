// Remote control: the SCPI server over a listener of the window layer. It owns the connections'
// sessions (framing, error queues), takes their lines in bounded batches per turn of the loop,
// and carries each line out whole through TMainForm's operations, on the window thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/MainUnit.h"
#include "ui/ui.h"

namespace remote {

// Limits that keep the window and every client served, whatever one client does.
inline constexpr std::size_t kMaxClients = 16;  // a further connection is closed at once
// Commands carried out in one turn of the loop, at most, before the operator's input is served
// (a line counts one at least; a line of more commands goes on in the next turns, before any
// other line); a turn also ends once it has taken kTurnMicroseconds, after at least one command.
inline constexpr std::size_t kCommandsPerTurn = 32;
inline constexpr long kTurnMicroseconds = 4000;
// A client's received bytes waiting to be carried out: above kInputPause its reading pauses
// (TCP then slows the sender), at kInputResume or below it resumes. Small, so that a flooding
// client has only a few hundred lines ahead of another client's line.
inline constexpr std::size_t kInputPause = 16 * 1024;
inline constexpr std::size_t kInputResume = 8 * 1024;
// A client with more answers than this unsent is dropped: it stopped reading.
inline constexpr std::size_t kMaxUnsent = 1024 * 1024;

class Server {
 public:
  // serial: the serial number field of *IDN? ("SIM", "0xE000", or "0" with no board).
  Server(ui::Application& application, console::TMainForm& form, std::string serial);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Starts listening on host and port; raises the listener's failure, whose message names the
  // address and the reason.
  void listen(const std::string& host, std::uint16_t port);
  // The address listened on, as "127.0.0.1:5025"; empty before listen.
  std::string address() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace remote
