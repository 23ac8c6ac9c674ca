/*
 * Turns command-line arguments into Options and supplies the help, version and listening texts.
 * ParseOptions matches each argument and hands the value of --remote= to ParseAddress, which
 * splits it into host and port and checks both as text, without any name lookup. Bad input ends in
 * OptionError, so no half-filled Options is returned.
 */
#include "remote/options.h"

#include <cctype>

#include "karven/version.h"

namespace remote {
namespace {

bool AllDigits(const std::string& text) {
  // The callers need empty text refused here, because std::stoi would throw on it.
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
    // The order matters: stoi runs only on one to three digits, so it can neither throw nor
    // overflow.
    if (!AllDigits(part) || part.size() > 3 || std::stoi(part) > 255) return false;
    if (part.size() > 1 && part[0] == '0') return false;  // no octal look-alikes
    ++parts;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  // Empty parts, as in 1..2.3 or after a final dot, have already failed AllDigits, so just the
  // count is left to check: 1.2.3 stops at 3.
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
  // Searching from gap + 1 also finds an overlapping pair, so ::: is refused along with 1::2::3.
  if (gap != std::string::npos && text.find("::", gap + 1) != std::string::npos) return false;
  auto groups = [](const std::string& part, int& count, bool allowIPv4Tail) {
    count = 0;
    // An empty side of the :: counts as no groups, as before the :: in ::1.
    if (part.empty()) return true;
    std::size_t at = 0;
    while (true) {
      std::size_t colon = part.find(':', at);
      std::string group =
          part.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
      // An IPv4 address is tried only in the last group, where no colon follows.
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
  // The part before the :: is not the end of the address, so it may not hold an IPv4 tail.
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
  // Digits alone are a port, so --remote=8080 keeps the default host.
  if (AllDigits(value)) {
    options.host = kDefaultHost;
    options.port = ParsePort(value, argument);
    return;
  }
  std::string host;
  std::string port;
  if (value[0] == '[') {
    const std::size_t close = value.find(']');
    // The size test comes before value[close + 1] is read, and it refuses [::1] without a port.
    if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':')
      throw OptionError("'" + argument + "' is not HOST:PORT ([IPv6 address]:PORT)");
    host = value.substr(1, close - 1);
    port = value.substr(close + 2);
    if (!IsIPv6(host))
      throw OptionError("'" + host + "' in '" + argument + "' is not an IPv6 address");
  } else {
    // Splitting at the last colon leaves the other colons of ::1:5025 in the host, where the check
    // below finds them and asks for brackets.
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos)
      throw OptionError("'" + argument + "' is not PORT or HOST:PORT");
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (host.find(':') != std::string::npos)
      throw OptionError("'" + argument + "': an IPv6 address goes in brackets, as [::1]:5025");
    // Just this lower-case spelling is replaced; other names fail IsIPv4.
    if (host == "localhost") host = kDefaultHost;
    if (!IsIPv4(host))
      throw OptionError("'" + host + "' in '" + argument + "' is not an IPv4 address");
  }
  options.host = host;
  options.port = ParsePort(port, argument);
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  // Arguments apply in order, so the last --remote form wins: a plain --remote after --remote=8080
  // brings back the default port. --help does not end the loop, and an unknown option after it
  // still throws.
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
      // 9 is the length of "--remote=" and must change with it. An empty value is an error in
      // ParseAddress, not a request for the defaults.
      ParseAddress(argument.substr(9), argument, options);
    } else {
      throw OptionError("unknown option '" + argument + "'");
    }
  }
  return options;
}

std::string UsageText(const std::string& program) {
  // The defaults, ranges, commands and error codes are written out by hand, so a change to them
  // elsewhere must be repeated in this text.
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
         "Remote commands (one line each, ';' between commands, LF at the end):\n"
         "  *IDN?  *RST  *CLS  *OPC?  *WAI\n"
         "  SYSTem:ERRor[:NEXT]?  SYSTem:ERRor:COUNt?  SYSTem:VERSion?\n"
         "  CHANnel[:LEVel] 0|1|OFF|ON,(@list)         CHANnel[:LEVel]? (@list)\n"
         "  BANK[:DATA] 0..255,(@list)                 BANK[:DATA]? (@list)\n"
         "  CLOCk[:LEVel] 0|1|OFF|ON|LOW|HIGH,(@list)  CLOCk[:LEVel]? (@list)\n"
         "  Channels 0 to 191, banks 0 to 23, clock lines 0 to 2 (A, B, C);\n"
         "  a list is (@13), (@13,15,20:23) or (@23:20).\n"
         "\n"
         "Errors, read with SYSTem:ERRor?:\n"
         "  -101 Invalid character      -102 Syntax error          -104 Data type error\n"
         "  -108 Parameter not allowed  -109 Missing parameter     -113 Undefined header\n"
         "  -222 Data out of range      -223 Too much data         -224 Illegal parameter value\n"
         "  -240 Hardware error         -241 Hardware missing      -300 Device-specific error\n"
         "  -350 Queue overflow         -363 Input buffer overrun\n"
         "\n"
         "Anyone who can reach the port can drive the board.\n";
}

std::string VersionText() { return std::string("KARVEN ") + KARVEN_VERSION; }

std::string ListeningText(const std::string& address) {
  return "KARVEN listens for SCPI commands on " + address;
}

}  // namespace remote
