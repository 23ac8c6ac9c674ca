#include "app/command_line.h"

#include <cctype>
#include <exception>

#include "karven/version.h"
#include "remote/commands.h"
#include "remote/error_queue.h"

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

void ParseAddress(const std::string& value, const std::string& argument, Options& options) {
  if (value.empty()) throw OptionError("'" + argument + "' names no address");
  if (AllDigits(value)) {
    options.host = kDefaultHost;
    options.port = ParsePort(value, argument);
    return;
  }
  std::string host;
  std::string port;
  if (value[0] == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':')
      throw OptionError("'" + argument + "' is not HOST:PORT ([IPv6 address]:PORT)");
    host = value.substr(1, close - 1);
    port = value.substr(close + 2);
    if (!IsIPv6(host))
      throw OptionError("'" + host + "' in '" + argument + "' is not an IPv6 address");
  } else {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos)
      throw OptionError("'" + argument + "' is not PORT or HOST:PORT");
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (host.find(':') != std::string::npos)
      throw OptionError("'" + argument + "': an IPv6 address goes in brackets, as [::1]:5025");
    if (host == "localhost") host = kDefaultHost;
    if (!IsIPv4(host))
      throw OptionError("'" + host + "' in '" + argument + "' is not an IPv4 address");
  }
  options.host = host;
  options.port = ParsePort(port, argument);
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
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--remote") {
      options.remote = true;
      options.host = kDefaultHost;
      options.port = kDefaultPort;
    } else if (argument.rfind("--remote=", 0) == 0) {
      options.remote = true;
      ParseAddress(argument.substr(9), argument, options);
    } else {
      throw OptionError("unknown option '" + argument + "'");
    }
  }
  return options;
}

std::string UsageText(const std::string& program) {
  return "Usage: " + program +
         " [--remote[=PORT|=HOST:PORT]] [--help] [--version]\n"
         "\n"
         "  --remote            listen for SCPI commands on 127.0.0.1:5025\n"
         "  --remote=PORT       listen on 127.0.0.1:PORT (0: the system chooses)\n"
         "  --remote=HOST:PORT  listen on HOST: 0.0.0.0 or [::] for the network,\n"
         "                      [::1] for IPv6 loopback\n"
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
         "Anyone who can reach the port can drive the board.\n";
}

std::string VersionText() { return std::string("KARVEN ") + KARVEN_VERSION; }

std::string ListeningText(const std::string& address) {
  return "KARVEN listens for SCPI commands on " + address;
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

std::unique_ptr<remote::Server> StartRemote(ui::Application& application, console::TMainForm& form,
                                            const Options& options, std::string serial,
                                            ProgramOutput& output) {
  if (!options.remote) return nullptr;
  auto server = std::make_unique<remote::Server>(application, form, std::move(serial));
  try {
    server->listen(options.host, options.port);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    output.listenFailure(output.program() + ": " + ui::FailureText(failure) + "\n");
    application.handleException(failure);
    return nullptr;
  }
  // Scripts wait for this line to learn the port.
  output.listening(ListeningText(server->address()));
  return server;
}

}  // namespace app
