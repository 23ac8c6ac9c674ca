// The start of remote control as every program makes it: the one instrument, the raw-line
// server, VXI-11 with its place in the portmapper and the front panel in a browser, and what the
// operator is told when one of them cannot start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/report.h"
#include "console/MainUnit.h"
#include "instrument/instrument.h"
#include "instrument/setup_store.h"
#include "transports/discovery/announcements.h"
#include "transports/discovery/services.h"
#include "transports/http/web_server.h"
#include "transports/raw/server.h"
#include "transports/vxi11/portmap.h"
#include "transports/vxi11/vxi11.h"
#include "ui/file_folder.h"
#include "ui/ui.h"

namespace app {

// The error box's texts of VXI-11 without the portmapper's help.
inline constexpr const char* kNoPortmapper =
    "VXI-11 needs a portmapper on this machine: install and start rpcbind.";
std::string Vxi11HeldText(std::uint16_t port);

// The services of one KARVEN on the network, under one instance name; what the responder does
// is said on the program's output.
using Announcements = remote::discovery::Announcements;

// What remote control holds while the program runs: the one instrument that raw connections
// and VXI-11 links share, their servers, and the core channel's place in the portmapper. It
// lives as long as the program's loop; its end removes the registration.
struct RemoteControl {
  RemoteControl(console::TMainForm& form, std::string serial, remote::SetupStore* setups)
      : instrument(form, std::move(serial), setups) {}
  RemoteControl(const RemoteControl&) = delete;
  RemoteControl& operator=(const RemoteControl&) = delete;
  ~RemoteControl();

  remote::Instrument instrument;
  std::unique_ptr<remote::Server> server;      // raw SCPI sockets, with --remote
  std::unique_ptr<remote::Vxi11Server> vxi11;  // with --vxi11, once it is found by clients
  std::unique_ptr<remote::WebServer> web;      // the front panel in a browser, with --web
  // Port 111 served by the program itself, where the machine has no portmapper.
  std::unique_ptr<remote::portmap::Responder> responder;
  // The machine's portmapper, where the core channel is registered; unregistered at the end.
  std::unique_ptr<remote::portmap::Client> portmapper;
  // The services on the network; withdrawn first at the end.
  std::unique_ptr<Announcements> announcements;
  // The description set on the LAN page, the service name; empty: the default.
  std::string description;

  // The instrument as *IDN? names it.
  remote::discovery::Identity identity() const;
};

// The web page's services, _http._tcp and _lxi._tcp, announced with the rest where host is no
// loopback address: what the web front panel calls once it listens on host and port.
void AnnounceWeb(RemoteControl& control, const std::string& host, std::uint16_t port,
                 bool secure = false);

// The machine's portmapper as this platform reaches it, over loopback.
std::unique_ptr<remote::portmap::Client> MachinePortmapper();

// With --remote: listens for SCPI commands and says where, or shows the failure in the error
// box and goes on without remote control. With --vxi11: serves VXI-11, registers it with the
// machine's portmapper (or answers port 111 itself where none answers) and says so, or shows
// why not and goes on without it. With --web: serves the front panel, which lists the VISA
// resources of the others, and says where. Without any: nothing, nullptr; also when none
// started.
// portmapper: how the machine's portmapper is reached; nullptr: MachinePortmapper(). setups:
// what *SAV, *RCL and the labels keep their data in; nullptr: nowhere. folder: where the
// page's certificate and password's hash are kept; nullptr: the page has none (HTTPS fails).
std::unique_ptr<RemoteControl> StartRemote(
    ui::Application& application, console::TMainForm& form, const Options& options,
    std::string serial, ProgramOutput& output,
    std::unique_ptr<remote::portmap::Client> portmapper = nullptr,
    remote::SetupStore* setups = nullptr, ui::FileFolder* folder = nullptr);

}  // namespace app
