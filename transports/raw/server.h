// Remote control: the SCPI server over a listener of the window layer. It owns the connections'
// sessions (framing, error queues), takes their lines in bounded batches per turn of the loop,
// and carries each line out whole through TMainForm's operations, on the window thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/MainUnit.h"
#include "instrument/framing.h"
#include "instrument/instrument.h"
#include "instrument/session.h"
#include "transports/turn.h"
#include "ui/ui.h"

namespace remote {

// The VISA resource of the raw socket on host (as another machine names it; IPv6 in brackets)
// and port: "TCPIP::bench3::5025::SOCKET".
std::string SocketResource(const std::string& host, std::uint16_t port);

// Limits that keep the window and every client served, whatever one client does.
//
// Clients: a further connection is closed at once. A client that closed or ended its sending
// side keeps its place until the lines it sent whole are carried out (and, after an end, their
// answers sent), so closed clients never pile up.
inline constexpr std::size_t kMaxClients = 16;
// A client's input waiting to be carried out, counted as received (every line end counts, so
// an empty line costs one byte): above kInputPause bytes or kInputLines complete lines its
// reading pauses (TCP then slows the sender); it resumes at kInputResume bytes and
// kInputLinesResume lines or below. Small, so that a flooding client has only a few hundred
// lines of commands (or one delivery of empty lines) ahead of another client's line. One
// delivery may come on top of the pause, and a line still arriving (up to kMaxLineLength)
// never pauses reading, so one client holds at most kMaxInputHeld bytes of input (96 KiB), and
// all clients together, closed ones included, at most kMaxClients times that (1.5 MiB).
inline constexpr std::size_t kInputPause = 16 * 1024;
inline constexpr std::size_t kInputResume = 8 * 1024;
inline constexpr std::size_t kInputLines = 1024;
inline constexpr std::size_t kInputLinesResume = 512;
inline constexpr std::size_t kMaxInputHeld = kInputPause + ui::kMaxDelivery + kMaxLineLength + 1;

class Server {
 public:
  // serial: the serial number field of *IDN? ("SIM", "0xE000", or "0" with no board).
  Server(ui::Application& application, console::TMainForm& form, std::string serial);
  // A server of an instrument that other transports share; the instrument outlives it.
  Server(ui::Application& application, Instrument& instrument);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Starts listening on host and port; raises the listener's failure, whose message names the
  // address and the reason.
  void listen(const std::string& host, std::uint16_t port);
  // The address listened on, as "127.0.0.1:5025"; empty before listen.
  std::string address() const;
  // The same as values: the host ("127.0.0.1", "::1") and the port; "" and 0 before listen.
  std::string host() const;
  std::uint16_t port() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace remote
