// The programs' command line: remote control on or off, and where it listens; help and version.
// The same rules in every program, so that a shortcut or a script means the same everywhere.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace remote {

inline constexpr const char* kDefaultHost = "127.0.0.1";
inline constexpr std::uint16_t kDefaultPort = 5025;  // the SCPI raw socket port of instruments

struct Options {
  bool help = false;
  bool version = false;
  bool remote = false;                // listen for SCPI commands
  std::string host = kDefaultHost;    // an IPv4 or IPv6 literal, without brackets
  std::uint16_t port = kDefaultPort;  // 0: the system chooses
};

// A command line that cannot be read; the message names the offending argument, in one line.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name: --remote, --remote=PORT, --remote=HOST:PORT
// (HOST an IPv4 address, an IPv6 address in brackets, or localhost), --help, --version.
Options ParseOptions(const std::vector<std::string>& arguments);

// The usage line and the remote commands in short, for --help and after an option error.
std::string UsageText(const std::string& program);
// "KARVEN 1.1.0"
std::string VersionText();
// The line printed once listening: "KARVEN listens for SCPI commands on 127.0.0.1:5025".
std::string ListeningText(const std::string& address);

}  // namespace remote
