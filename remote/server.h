// Remote control: the SCPI server over a listener of the window layer. It owns the connections'
// sessions (framing, error queues), takes their lines in bounded batches per turn of the loop,
// and carries each line out whole through TMainForm's operations, on the window thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/MainUnit.h"
#include "ui/ui.h"

namespace remote {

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

// The *IDN? serial of a program on a real board: the base address as "0xE000", or "0" when
// start-up found no board.
std::string BoardSerial(const console::TMainForm& form);

}  // namespace remote
