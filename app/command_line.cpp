#include "app/command_line.h"

#include <cctype>
#include <cstdio>
#include <exception>

#include "instrument/commands.h"
#include "instrument/error_queue.h"
#include "karven/version.h"
#include "transports/vxi11/rpc.h"
#include "ui/blocking_socket.h"

namespace app {
namespace {

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsIPv4(const std::string& text) {
  int parts = 0;
  std::size_t at = 0;
  while (true) {
    std::size_t dot = text.find('.', at);
    std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (!AllDigits(part) || part.size() > 3 || std::stoi(part) > 255) return false;
    if (part.size() > 1 && part[0] == '0') return false;  // no octal look-alikes
    ++parts;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return parts == 4;
}

bool IsHexGroup(const std::string& text) {
  if (text.empty() || text.size() > 4) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// An IPv6 literal: up to eight groups of hexadecimal digits, at most one "::", optionally
// ending in an IPv4 address that counts as two groups.
bool IsIPv6(const std::string& text) {
  if (text.empty()) return false;
  const std::size_t gap = text.find("::");
  if (gap != std::string::npos && text.find("::", gap + 1) != std::string::npos) return false;
  auto groups = [](const std::string& part, int& count, bool allowIPv4Tail) {
    count = 0;
    if (part.empty()) return true;
    std::size_t at = 0;
    while (true) {
      std::size_t colon = part.find(':', at);
      std::string group =
          part.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
      if (colon == std::string::npos && allowIPv4Tail && group.find('.') != std::string::npos) {
        if (!IsIPv4(group)) return false;
        count += 2;
        return true;
      }
      if (!IsHexGroup(group)) return false;
      ++count;
      if (colon == std::string::npos) return true;
      at = colon + 1;
    }
  };
  int before = 0;
  int after = 0;
  if (gap == std::string::npos) {
    if (!groups(text, before, true)) return false;
    return before == 8;
  }
  if (!groups(text.substr(0, gap), before, false)) return false;
  if (!groups(text.substr(gap + 2), after, true)) return false;
  return before + after <= 7;
}

std::uint16_t ParsePort(const std::string& text, const std::string& argument) {
  if (!AllDigits(text) || text.size() > 5 || std::stoi(text) > 65535)
    throw OptionError("the port in '" + argument + "' is not a number from 0 to 65535");
  return static_cast<std::uint16_t>(std::stoi(text));
}

// The host of an address option: inside brackets an IPv6 address, else an IPv4 address or
// localhost (127.0.0.1).
std::string CheckedHost(const std::string& host, bool bracketed, const std::string& argument) {
  if (bracketed) {
    if (!IsIPv6(host))
      throw OptionError("'" + host + "' in '" + argument + "' is not an IPv6 address");
    return host;
  }
  if (host == "localhost") return kDefaultHost;
  if (!IsIPv4(host))
    throw OptionError("'" + host + "' in '" + argument + "' is not an IPv4 address");
  return host;
}

// PORT or HOST:PORT of --remote and --web, into host and port.
void ParseAddress(const std::string& value, const std::string& argument, std::string& hostOut,
                  std::uint16_t& portOut) {
  if (value.empty()) throw OptionError("'" + argument + "' names no address");
  if (AllDigits(value)) {
    hostOut = kDefaultHost;
    portOut = ParsePort(value, argument);
    return;
  }
  std::string host;
  std::string port;
  if (value[0] == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':')
      throw OptionError("'" + argument + "' is not HOST:PORT ([IPv6 address]:PORT)");
    host = CheckedHost(value.substr(1, close - 1), true, argument);
    port = value.substr(close + 2);
  } else {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos)
      throw OptionError("'" + argument + "' is not PORT or HOST:PORT");
    port = value.substr(colon + 1);
    if (value.substr(0, colon).find(':') != std::string::npos)
      throw OptionError("'" + argument + "': an IPv6 address goes in brackets, as [::1]:5025");
    host = CheckedHost(value.substr(0, colon), false, argument);
  }
  hostOut = host;
  portOut = ParsePort(port, argument);
}

// --vxi11=HOST: an address without a port.
void ParseHost(const std::string& value, const std::string& argument, Options& options) {
  if (value.empty()) throw OptionError("'" + argument + "' names no address");
  const std::string notHost = "'" + argument +
                              "' is not HOST: VXI-11 takes an address alone, its ports are the "
                              "system's choice";
  if (value[0] == '[') {
    if (value.back() != ']') throw OptionError(notHost);
    options.vxi11Host = CheckedHost(value.substr(1, value.size() - 2), true, argument);
    return;
  }
  if (IsIPv6(value))
    throw OptionError("'" + argument + "': an IPv6 address goes in brackets, as [::1]");
  if (value.find(':') != std::string::npos) throw OptionError(notHost);
  options.vxi11Host = CheckedHost(value, false, argument);
}

// sysfs' bus address of a PCI function: domain:bus:device.function in hexadecimal, device 00
// to 1f, function 0 to 7, as "0000:05:00.0".
bool IsPciAddress(const std::string& text) {
  if (text.size() != 12 || text[4] != ':' || text[7] != ':' || text[10] != '.') return false;
  for (std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isxdigit(static_cast<unsigned char>(text[at]))) return false;
  return std::stoi(text.substr(8, 2), nullptr, 16) < 32 && text[11] >= '0' && text[11] <= '7';
}

void ParseBoard(const std::string& value, const std::string& argument, Options& options) {
  if (value.empty())
    throw OptionError("'" + argument +
                      "' names no board: give its number (from 1) or its PCI address, as "
                      "--board=2 or --board=0000:05:00.0");
  if (AllDigits(value)) {
    if (value.find_first_not_of('0') == std::string::npos)
      throw OptionError("'" + argument + "': board numbers start at 1");
    if (value.size() > 5 || std::stoi(value) > board::kMaxConfigRecords)
      throw OptionError("'" + argument + "': board numbers go from 1 to " +
                        std::to_string(board::kMaxConfigRecords));
    options.board.number = std::stoi(value);
    return;
  }
  std::string address = value;
  for (char& c : address) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!IsPciAddress(address))
    throw OptionError("'" + argument +
                      "' is neither a board number (from 1) nor a PCI address (a PCI address "
                      "looks like 0000:05:00.0)");
  options.board.address = address;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

// The command table's synopses, a line for each root (common commands, SYSTem, ...), as many
// to a line as fit in 80 columns.
std::string CommandLines() {
  std::string text;
  std::string line;
  std::string root;
  for (const std::string& synopsis : remote::CommandSynopses()) {
    const std::string head =
        synopsis[0] == '*' ? std::string("*") : synopsis.substr(0, synopsis.find_first_of(":[ ?"));
    if (!line.empty() && (head != root || line.size() + 2 + synopsis.size() > 79)) {
      text += line + "\n";
      line.clear();
    }
    root = head;
    line += "  " + synopsis;
  }
  return text + line + "\n";
}

// Every error the server queues, with its text, two to a line.
std::string ErrorLines() {
  std::string text;
  bool second = false;
  for (int code : remote::ErrorCodes()) {
    const std::string entry = std::to_string(code) + " " + remote::ErrorText(code);
    if (second)
      text += entry + "\n";
    else
      text += "  " + entry + std::string(entry.size() < 30 ? 30 - entry.size() : 1, ' ');
    second = !second;
  }
  if (second) text.erase(text.find_last_not_of(' ') + 1).append("\n");
  return text;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool board = false;
  for (const std::string& argument : arguments) {
    if (argument == "--board" || argument.rfind("--board=", 0) == 0) {
      if (board)
        throw OptionError("'" + argument +
                          "': --board is given twice; one program drives one board");
      board = true;
      ParseBoard(argument.size() > 8 ? argument.substr(8) : "", argument, options);
    } else if (argument == "--list-boards") {
      options.listBoards = true;
    } else if (argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--remote") {
      options.remote = true;
      options.host = kDefaultHost;
      options.port = kDefaultPort;
    } else if (argument.rfind("--remote=", 0) == 0) {
      options.remote = true;
      ParseAddress(argument.substr(9), argument, options.host, options.port);
    } else if (argument == "--web") {
      options.web = true;
      options.webHost = kDefaultHost;
      options.webPort = kDefaultWebPort;
    } else if (argument.rfind("--web=", 0) == 0) {
      options.web = true;
      ParseAddress(argument.substr(6), argument, options.webHost, options.webPort);
    } else if (argument == "--vxi11") {
      options.vxi11 = true;
      options.vxi11Host = kDefaultHost;
    } else if (argument.rfind("--vxi11=", 0) == 0) {
      options.vxi11 = true;
      ParseHost(argument.substr(8), argument, options);
    } else {
      throw OptionError("unknown option '" + argument + "'");
    }
  }
  return options;
}

std::string UsageText(const std::string& program) {
  return "Usage: " + program +
         " [--remote[=PORT|=HOST:PORT]] [--help] [--version]\n"
         "       " +
         program +
         " --board=N|--board=PCIADDR [--remote[=PORT|=HOST:PORT]]\n"
         "       " +
         program +
         " --list-boards\n"
         "       " +
         program +
         " --vxi11[=HOST] [--remote[=PORT|=HOST:PORT]]\n"
         "       " +
         program +
         " --web[=PORT|=HOST:PORT] [--remote...] [--vxi11...]\n"
         "\n"
         "  --board=N           drive board N (from 1) of several in the machine\n"
         "  --board=PCIADDR     drive the board at a PCI address, as 0000:05:00.0 (Linux)\n"
         "  --list-boards       list the boards: number, base address, Device ID, PCI\n"
         "                      address on Linux, \"in use\" while a KARVEN drives it\n"
         "  --remote            listen for SCPI commands on 127.0.0.1:5025\n"
         "  --remote=PORT       listen on 127.0.0.1:PORT (0: the system chooses)\n"
         "  --remote=HOST:PORT  listen on HOST: 0.0.0.0 or [::] for the network,\n"
         "                      [::1] for IPv6 loopback\n"
         "  --vxi11             serve VXI-11 on 127.0.0.1, the VISA resource\n"
         "                      TCPIP::127.0.0.1::inst0::INSTR, found through the\n"
         "                      portmapper (rpcbind, port 111)\n"
         "  --vxi11=HOST        serve VXI-11 on HOST: 0.0.0.0 or [::] for the network\n"
         "  --web               serve the front panel in a browser on\n"
         "                      http://127.0.0.1:8080/\n"
         "  --web=PORT          serve it on 127.0.0.1:PORT (0: the system chooses)\n"
         "  --web=HOST:PORT     serve it on HOST: 0.0.0.0 or [::] for the network\n"
         "  --help              show this text\n"
         "  --version           show the version\n"
         "\n"
         "Remote commands (one line each, ';' between commands, LF at the end):\n" +
         CommandLines() +
         "  Channels 0 to 191, banks 0 to 23, clock lines 0 to 2 (A, B, C);\n"
         "  a list is (@13), (@13,15,20:23) or (@23:20).\n"
         "\n"
         "Errors, read with SYSTem:ERRor?:\n" +
         ErrorLines() +
         "\n"
         "Anyone who can reach a port (the front panel's too) can drive the board: serve\n"
         "the network only on a trusted one. One KARVEN per board, each\n"
         "with its own port: " +
         program +
         " --board=2 --remote=5026\n"
         "One KARVEN per machine serves VXI-11; the others serve raw sockets.\n";
}

std::string VersionText() { return std::string("KARVEN ") + KARVEN_VERSION; }

std::string ListeningText(const std::string& address) {
  return "KARVEN listens for SCPI commands on " + address;
}

std::string WebText(const std::string& address) {
  return "KARVEN serves its front panel on http://" + address + "/";
}

std::string Vxi11Text(const std::string& host) {
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "KARVEN serves VXI-11 as TCPIP::" + shown + "::" + remote::kVxi11Device + "::INSTR";
}

std::string Vxi11HeldText(std::uint16_t port) {
  return "Another KARVEN serves VXI-11 on this machine (its core channel is port " +
         std::to_string(port) + "); this one goes on without VXI-11";
}

std::optional<int> ReadCommandLine(const std::vector<std::string>& arguments, ProgramOutput& output,
                                   Options& options) {
  try {
    options = ParseOptions(arguments);
  } catch (const OptionError& error) {
    output.optionError(output.program() + ": " + error.what(), UsageText(output.program()));
    return 2;
  }
  if (options.help) {
    output.information(UsageText(output.program()));
    return 0;
  }
  if (options.version) {
    output.information(VersionText() + "\n");
    return 0;
  }
  return std::nullopt;
}

std::string BoardLine(const board::BoardRecord& board, const std::string& address, bool inUse) {
  std::string line =
      std::to_string(board.number) + " " + Hex4(board.base) + " " + Hex4(board.deviceId);
  if (!address.empty()) line += " " + address;
  if (inUse) line += " in use";
  return line;
}

int ListBoards(board::Backend& backend, ProgramOutput& output) {
  std::vector<board::BoardRecord> boards;
  try {
    boards = board::ListBoards(backend.registry());
  } catch (...) {
    output.failure(ui::FailureText(std::current_exception()));
    return 1;
  }
  if (boards.empty()) {
    output.failure(board::kBoardNotFound);
    return 1;
  }
  std::string text;
  for (const board::BoardRecord& board : boards)
    text += BoardLine(board, backend.address(board.record),
                      board.base != 0 && backend.inUse(board.base, board.record)) +
            "\n";
  output.information(text);
  return 0;
}

RemoteControl::~RemoteControl() {
  if (portmapper && vxi11) portmapper->unregisterCore(vxi11->corePort());
}

std::unique_ptr<remote::portmap::Client> MachinePortmapper() {
  // The portmapper is asked over loopback, whatever address VXI-11 serves.
  auto exchange = [](const std::string& call) -> std::optional<std::string> {
    remote::rpc::RecordReader reader(remote::portmap::kMaxResponderRecord * 64);
    std::string reply;
    const std::optional<std::string> bytes = ui::ExchangeOnce(
        kDefaultHost, remote::portmap::kPort, remote::rpc::Record(call),
        [&](std::string_view received) {
          reader = remote::rpc::RecordReader(remote::portmap::kMaxResponderRecord * 64);
          reader.feed(received);
          return reader.failed() || reader.ready();
        },
        remote::portmap::kExchangeMilliseconds);
    if (!bytes || !reader.take(reply)) return std::nullopt;
    return reply;
  };
  // A live holder may serve IPv4 or IPv6 loopback, or both.
  auto accepts = [](std::uint16_t port) {
    return ui::Accepts(kDefaultHost, port, remote::portmap::kExchangeMilliseconds) ||
           ui::Accepts("::1", port, remote::portmap::kExchangeMilliseconds);
  };
  return std::make_unique<remote::portmap::Client>(exchange, accepts);
}

namespace {

// Shows a failure of remote control in the error box, and on standard error for a script.
void Report(ui::Application& application, ProgramOutput& output, std::exception_ptr failure) {
  output.listenFailure(output.program() + ": " + ui::FailureText(failure) + "\n");
  application.handleException(failure);
}

void Report(ui::Application& application, ProgramOutput& output, const std::string& message) {
  Report(application, output, std::make_exception_ptr(std::runtime_error(message)));
}

// VXI-11's channels and the way clients find them; false when it cannot be served.
bool StartVxi11(ui::Application& application, const Options& options, ProgramOutput& output,
                RemoteControl& control, std::unique_ptr<remote::portmap::Client> portmapper) {
  using Outcome = remote::portmap::Client::Outcome;
  auto vxi11 = std::make_unique<remote::Vxi11Server>(application, control.instrument);
  try {
    vxi11->listen(options.vxi11Host);
  } catch (...) {
    Report(application, output, std::current_exception());
    return false;
  }
  if (!portmapper) portmapper = MachinePortmapper();
  const remote::portmap::Client::Result result = portmapper->registerCore(vxi11->corePort());
  switch (result.outcome) {
    case Outcome::Registered: control.portmapper = std::move(portmapper); break;
    case Outcome::Held: Report(application, output, Vxi11HeldText(result.heldPort)); return false;
    case Outcome::Refused:
      Report(application, output,
             "The portmapper on this machine refused to register VXI-11's core channel (port " +
                 std::to_string(vxi11->corePort()) + ")");
      return false;
    case Outcome::NoPortmapper: {
      // No portmapper answers: this program answers port 111 itself, if it can take it.
      auto responder = std::make_unique<remote::portmap::Responder>(
          application, remote::portmap::Served{vxi11->host(), vxi11->corePort()});
      try {
        responder->listen();
      } catch (...) {
        Report(application, output, kNoPortmapper);
        return false;
      }
      control.responder = std::move(responder);
      break;
    }
  }
  control.vxi11 = std::move(vxi11);
  // Scripts wait for this line to learn the resource.
  output.listening(Vxi11Text(control.vxi11->host()));
  return true;
}

// The VISA resources the raw socket and VXI-11 serve; a host of every address shows as this
// machine's name.
std::vector<std::string> Resources(const RemoteControl& control) {
  auto shown = [](std::string host) {
    if (host == "0.0.0.0" || host == "::") {
      const std::string name = ui::HostName();
      if (!name.empty()) return name;
    }
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
  };
  std::vector<std::string> resources;
  if (control.server) {
    const std::string address = control.server->address();
    const std::size_t colon = address.rfind(':');
    std::string host = address.substr(0, colon);
    if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
    resources.push_back("TCPIP::" + shown(host) + "::" + address.substr(colon + 1) + "::SOCKET");
  }
  if (control.vxi11)
    resources.push_back("TCPIP::" + shown(control.vxi11->host()) + "::" + remote::kVxi11Device +
                        "::INSTR");
  return resources;
}

void StartWeb(ui::Application& application, const Options& options, ProgramOutput& output,
              RemoteControl& control) {
  auto web = std::make_unique<remote::WebServer>(application, control.instrument);
  web->setResources(Resources(control));
  try {
    web->listen(options.webHost, options.webPort);
  } catch (...) {
    Report(application, output, std::current_exception());
    return;
  }
  // Scripts and people wait for this line to learn the page's address.
  output.listening(WebText(web->address()));
  control.web = std::move(web);
}

}  // namespace

std::unique_ptr<RemoteControl> StartRemote(ui::Application& application, console::TMainForm& form,
                                           const Options& options, std::string serial,
                                           ProgramOutput& output,
                                           std::unique_ptr<remote::portmap::Client> portmapper) {
  if (!options.remote && !options.vxi11 && !options.web) return nullptr;
  auto control = std::make_unique<RemoteControl>(form, std::move(serial));
  if (options.remote) {
    auto server = std::make_unique<remote::Server>(application, control->instrument);
    try {
      server->listen(options.host, options.port);
      // Scripts wait for this line to learn the port.
      output.listening(ListeningText(server->address()));
      control->server = std::move(server);
    } catch (...) {
      Report(application, output, std::current_exception());
    }
  }
  if (options.vxi11) StartVxi11(application, options, output, *control, std::move(portmapper));
  if (options.web) StartWeb(application, options, output, *control);
  if (!control->server && !control->vxi11 && !control->web) return nullptr;
  return control;
}

}  // namespace app
