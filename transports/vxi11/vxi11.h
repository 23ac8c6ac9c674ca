// VXI-11, the LAN instrument protocol behind VISA's TCPIP::host::inst0::INSTR resources: ONC
// RPC over TCP on a core channel (links, writes, reads, status byte, clear, lock) and an abort
// channel. Every link is a client of the shared instrument with its own session, as a raw
// connection is, and its commands are carried out in bounded turns on the window thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "instrument/instrument.h"
#include "ui/ui.h"

namespace remote {

// The RPC programs of the two channels, version 1 each.
inline constexpr std::uint32_t kVxi11CoreProgram = 0x0607AF;
inline constexpr std::uint32_t kVxi11AbortProgram = 0x0607B0;
inline constexpr std::uint32_t kVxi11Version = 1;
// The one device name served.
inline constexpr const char* kVxi11Device = "inst0";
// The VISA resource of VXI-11 on host (as another machine names it; IPv6 in brackets):
// "TCPIP::bench3::inst0::INSTR".
std::string Vxi11Resource(const std::string& host);

class Vxi11Server {
 public:
  Vxi11Server(ui::Application& application, Instrument& instrument);
  Vxi11Server(const Vxi11Server&) = delete;
  Vxi11Server& operator=(const Vxi11Server&) = delete;
  ~Vxi11Server();

  // Starts the core and the abort channel on host, on ports the system chooses; raises the
  // listener's failure.
  void listen(const std::string& host);
  // The host listened on and the two channels' ports; 0 before listen.
  const std::string& host() const;
  std::uint16_t corePort() const;
  std::uint16_t abortPort() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace remote
