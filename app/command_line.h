// The programs' command line, the same in every program so that a shortcut or a script means
// the same everywhere: remote control on or off and where it listens, help and version. What
// is said, and the exit status, is decided here; each platform only says where text goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/backend.h"
#include "board/discovery.h"
#include "console/MainUnit.h"
#include "instrument/instrument.h"
#include "transports/http/web_server.h"
#include "transports/raw/server.h"
#include "transports/vxi11/portmap.h"
#include "transports/vxi11/vxi11.h"
#include "ui/ui.h"

namespace app {

inline constexpr const char* kDefaultHost = "127.0.0.1";
inline constexpr std::uint16_t kDefaultPort = 5025;  // the SCPI raw socket port of instruments
inline constexpr std::uint16_t kDefaultWebPort = 8080;

struct Options {
  bool help = false;
  bool version = false;
  bool remote = false;                   // listen for SCPI commands
  std::string host = kDefaultHost;       // an IPv4 or IPv6 literal, without brackets
  std::uint16_t port = kDefaultPort;     // 0: the system chooses
  bool vxi11 = false;                    // serve VXI-11
  std::string vxi11Host = kDefaultHost;  // an IPv4 or IPv6 literal, without brackets
  bool web = false;                      // serve the front panel in a browser
  std::string webHost = kDefaultHost;    // an IPv4 or IPv6 literal, without brackets
  std::uint16_t webPort = kDefaultWebPort;
  board::BoardChoice board;  // --board: which of several boards in the machine
  bool listBoards = false;
};

// A command line that cannot be read; the message names the offending argument, in one line.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name: --remote, --remote=PORT, --remote=HOST:PORT
// (HOST an IPv4 address, an IPv6 address in brackets, or localhost), --vxi11, --vxi11=HOST
// (the same host forms, without a port: VXI-11's ports are the system's choice), --web,
// --web=PORT, --web=HOST:PORT (the host forms of --remote), --board=N (from 1),
// --board=PCIADDR (0000:05:00.0, sysfs' form), --list-boards, --help, --version.
Options ParseOptions(const std::vector<std::string>& arguments);

// The usage line and the remote commands in short, for --help and after an option error.
std::string UsageText(const std::string& program);
// "KARVEN 1.1.0"
std::string VersionText();
// The line printed once listening: "KARVEN listens for SCPI commands on 127.0.0.1:5025".
std::string ListeningText(const std::string& address);
// The line printed once the front panel is served: "KARVEN serves its front panel on
// http://127.0.0.1:8080/"; address as ListeningText's.
std::string WebText(const std::string& address);
// The line printed once VXI-11 is registered: "KARVEN serves VXI-11 as
// TCPIP::127.0.0.1::inst0::INSTR", the VISA resource; an IPv6 host in brackets.
std::string Vxi11Text(const std::string& host);
// The error box's texts of VXI-11 without the portmapper's help.
inline constexpr const char* kNoPortmapper =
    "VXI-11 needs a portmapper on this machine: install and start rpcbind.";
std::string Vxi11HeldText(std::uint16_t port);

// Where a program's text goes.
class ProgramOutput {
 public:
  explicit ProgramOutput(std::string program) : program_(std::move(program)) {}
  virtual ~ProgramOutput() = default;

  // The program's name as the usage and the messages give it: "karven-sim", "karven.exe".
  const std::string& program() const { return program_; }

  // What --help and --version say.
  virtual void information(const std::string& text) = 0;
  // An option error's line, then the usage.
  virtual void optionError(const std::string& line, const std::string& usage) = 0;
  // The line that tells a script where remote control listens; it goes out at once.
  virtual void listening(const std::string& line) = 0;
  // A failure to listen, which the error box shows; for a script that cannot see the box.
  virtual void listenFailure(const std::string& /*line*/) {}
  // Why --list-boards lists nothing, in one line.
  virtual void failure(const std::string& line) = 0;

 private:
  std::string program_;
};

// Reads the arguments into options. When the program must end here (--help, --version, an
// option error), says what it has to say and returns the exit status: 0, or 2 after an error.
std::optional<int> ReadCommandLine(const std::vector<std::string>& arguments, ProgramOutput& output,
                                   Options& options);

// --list-boards: a line for each record with an accepted Device ID, in stored order (number,
// base address, Device ID, the PCI address where the platform has one, "in use" while another
// program drives it), touching no port. Returns the exit status: 0, or 1 when there is no board
// (the discovery message goes to failure()).
int ListBoards(board::Backend& backend, ProgramOutput& output);
// The list's line of one board.
std::string BoardLine(const board::BoardRecord& board, const std::string& address, bool inUse);

// What remote control holds while the program runs: the one instrument that raw connections
// and VXI-11 links share, their servers, and the core channel's place in the portmapper. It
// lives as long as the program's loop; its end removes the registration.
struct RemoteControl {
  explicit RemoteControl(console::TMainForm& form, std::string serial)
      : instrument(form, std::move(serial)) {}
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
};

// The machine's portmapper as this platform reaches it, over loopback.
std::unique_ptr<remote::portmap::Client> MachinePortmapper();

// With --remote: listens for SCPI commands and says where, or shows the failure in the error
// box and goes on without remote control. With --vxi11: serves VXI-11, registers it with the
// machine's portmapper (or answers port 111 itself where none answers) and says so, or shows
// why not and goes on without it. With --web: serves the front panel, which lists the VISA
// resources of the others, and says where. Without any: nothing, nullptr; also when none
// started.
// portmapper: how the machine's portmapper is reached; nullptr: MachinePortmapper().
std::unique_ptr<RemoteControl> StartRemote(
    ui::Application& application, console::TMainForm& form, const Options& options,
    std::string serial, ProgramOutput& output,
    std::unique_ptr<remote::portmap::Client> portmapper = nullptr);

}  // namespace app
