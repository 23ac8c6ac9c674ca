// The programs' command line, the same in every program so that a shortcut or a script means
// the same everywhere: remote control on or off and where it listens, help and version. What
// is said, and the exit status, is decided here; each platform only says where text goes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/discovery.h"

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
  bool announce = true;           // announce the services on the network by DNS-SD (mDNS)
  bool webTls = false;            // HTTPS on loopback too; beyond loopback the page is HTTPS always
  std::string webCert;            // the lab's certificate (PEM); empty: the kept self-signed one
  std::string webKey;             // its private key (PEM)
  bool setWebPassword = false;    // read a new password for the page, keep its hash, and end
  bool clearWebPassword = false;  // remove the page's password, and end
  board::BoardChoice board;       // --board: which of several boards in the machine
  bool listBoards = false;
  std::optional<int> recall;  // --recall: the setup put back after start-up
  bool noWindow = false;      // --no-window: no window shown, every box's text on standard error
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
// --no-announce, --board=PCIADDR (0000:05:00.0, sysfs' form), --list-boards, --recall=N (0 to
// 9), --no-window, --web-tls, --web-cert=FILE with --web-key=FILE, --set-web-password,
// --clear-web-password, --help, --version.
Options ParseOptions(const std::vector<std::string>& arguments);

// The usage line and the remote commands in short, for --help and after an option error.
std::string UsageText(const std::string& program);
// "KARVEN 1.1.0"
std::string VersionText();
// The line printed once listening: "KARVEN listens for SCPI commands on 127.0.0.1:5025".
std::string ListeningText(const std::string& address);
// The line printed once the front panel is served: "KARVEN serves its front panel on
// http://127.0.0.1:8080/"; address as ListeningText's. Over HTTPS, with the certificate's
// SHA-256 for the user to compare with the browser's: "KARVEN serves its front panel on
// https://bench3:8080/ (certificate SHA-256 AB:CD:...)".
std::string WebText(const std::string& address, const std::string& fingerprint = {});
// The line printed once VXI-11 is registered: "KARVEN serves VXI-11 as
// TCPIP::127.0.0.1::inst0::INSTR", the VISA resource; an IPv6 host in brackets.
std::string Vxi11Text(const std::string& host);
// The lines of DNS-SD: the instance name registered, and why the services are not announced.
std::string AnnouncedText(const std::string& name);
std::string NotAnnouncedText(const std::string& reason);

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

}  // namespace app
