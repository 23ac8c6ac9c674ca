/*
 * Turns the arguments into an Options value and composes the lines a program prints about itself
 * and its servers. ReadCommandLine calls ParseOptions, which hands address, host and board values
 * to small parsers; these test the text with the Is... predicates before converting it. A value
 * that cannot be read is thrown as OptionError from whatever depth and caught in ReadCommandLine,
 * which turns it into a message, the usage and exit status 2. The help text draws its command and
 * error lists from the remote tables at run time, so it follows them without edits here.
 */
#include "app/command_line.h"

#include <cctype>

#include "instrument/commands.h"
#include "instrument/error_queue.h"
#include "karven/version.h"
#include "transports/vxi11/vxi11.h"

namespace app {
namespace {

// Guards the std::stoi calls on decimal text: empty text, signs and spaces are refused here,
// though stoi itself would throw on the first and accept a leading sign or space. It sets no limit
// on length, so each caller bounds the size as well. The cast to unsigned char is needed because
// isdigit is undefined for negative char values.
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
    // The order matters: digits first, then at most three of them, and only then stoi, which so
    // can neither throw nor overflow. A trailing dot, as in "1.2.3.", leaves an empty last part,
    // which AllDigits refuses.
    if (!AllDigits(part) || part.size() > 3 || std::stoi(part) > 255) return false;
    if (part.size() > 1 && part[0] == '0') return false;  // no octal look-alikes
    ++parts;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  // The loop takes however many parts there are, so the count is judged here: "1.2.3" arrives with
  // 3 and fails.
  return parts == 4;
}

bool IsHexGroup(const std::string& text) {
  // Refusing an empty group is what rejects a stray single colon: "1:2:" splits into "1", "2" and
  // an empty third group.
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
  // Searching from gap + 1, not gap + 2, lets the matches overlap, so ":::" counts as two and is
  // refused too.
  if (gap != std::string::npos && text.find("::", gap + 1) != std::string::npos) return false;
  // Counts the groups on one side of the "::" into count and returns false at the first malformed
  // one. The count means something only when the result is true.
  auto groups = [](const std::string& part, int& count, bool allowIPv4Tail) {
    count = 0;
    // Nothing on one side of "::" is valid and counts as no groups; this is how "::1", "1::" and
    // "::" pass.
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
    // Without "::" all eight groups must be written out. A plain IPv4 address also ends here,
    // counting only 2, so it is not mistaken for IPv6.
    return before == 8;
  }
  // The text before the gap may not end in an IPv4 address, since that form is allowed only at the
  // very end of the literal.
  if (!groups(text.substr(0, gap), before, false)) return false;
  if (!groups(text.substr(gap + 2), after, true)) return false;
  // The "::" must stand for at least one group, so at most seven may be written beside it:
  // "1:2:3:4:5:6:7::" passes, an eighth group does not.
  return before + after <= 7;
}

std::uint16_t ParsePort(const std::string& text, const std::string& argument) {
  // Five digits at most keeps stoi within int before the range is compared: "65536" fails on its
  // value, "100000" already on its length. Empty text, as from "[::1]:", fails AllDigits.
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
  // The name is replaced by the literal, so the host fields of Options hold addresses and no name
  // has to be looked up. Inside brackets localhost is refused, as it is not an IPv6 address.
  if (host == "localhost") return kDefaultHost;
  if (!IsIPv4(host))
    throw OptionError("'" + host + "' in '" + argument + "' is not an IPv4 address");
  return host;
}

// PORT or HOST:PORT of --remote and --web, into host and port.
void ParseAddress(const std::string& value, const std::string& argument, std::string& hostOut,
                  std::uint16_t& portOut) {
  if (value.empty()) throw OptionError("'" + argument + "' names no address");
  // Digits alone are a port, never a host, so this test comes before any search for a colon.
  if (AllDigits(value)) {
    hostOut = kDefaultHost;
    portOut = ParsePort(value, argument);
    return;
  }
  std::string host;
  std::string port;
  if (value[0] == '[') {
    const std::size_t close = value.find(']');
    // Something must follow the closing bracket, and it must be a colon. For "[::1]:5025" close is
    // 4, the host is the 3 characters from index 1 and the port starts at index 6.
    if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':')
      throw OptionError("'" + argument + "' is not HOST:PORT ([IPv6 address]:PORT)");
    host = CheckedHost(value.substr(1, close - 1), true, argument);
    port = value.substr(close + 2);
  } else {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos)
      throw OptionError("'" + argument + "' is not PORT or HOST:PORT");
    port = value.substr(colon + 1);
    // The last colon was taken as the port's, so another one before it means an IPv6 address
    // without brackets. "::1:5025" would be ambiguous, as 5025 could also be its last group; it
    // gets an error that shows the bracketed form.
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
    // A lone "[" fails here as well, its last character being the bracket itself. Past this test
    // the value has at least two characters, so size() - 2 below cannot wrap around.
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
  // The length is tested first, which makes every fixed index used here and below valid: 4 + 2 + 2
  // + 1 digits and three separators make 12.
  if (text.size() != 12 || text[4] != ':' || text[7] != ':' || text[10] != '.') return false;
  for (std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isxdigit(static_cast<unsigned char>(text[at]))) return false;
  // The loop has proved both characters hexadecimal, so stoi cannot throw. "1f" gives 31 and
  // passes, "20" gives 32 and fails.
  return std::stoi(text.substr(8, 2), nullptr, 16) < 32 && text[11] >= '0' && text[11] <= '7';
}

void ParseBoard(const std::string& value, const std::string& argument, Options& options) {
  if (value.empty())
    throw OptionError("'" + argument +
                      "' names no board: give its number (from 1) or its PCI address, as "
                      "--board=2 or --board=0000:05:00.0");
  if (AllDigits(value)) {
    // Catches zero however it is written, "0" or "000", before the range test, which only looks at
    // the upper end.
    if (value.find_first_not_of('0') == std::string::npos)
      throw OptionError("'" + argument + "': board numbers start at 1");
    // The length test keeps stoi within int. It counts leading zeros too: "00002" is board 2,
    // "000002" is refused.
    if (value.size() > 5 || std::stoi(value) > board::kMaxConfigRecords)
      throw OptionError("'" + argument + "': board numbers go from 1 to " +
                        std::to_string(board::kMaxConfigRecords));
    options.board.number = std::stoi(value);
    return;
  }
  std::string address = value;
  // The address is kept in lower case, so 0000:0A:00.0 and 0000:0a:00.0 give the same BoardChoice.
  for (char& c : address) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!IsPciAddress(address))
    throw OptionError("'" + argument +
                      "' is neither a board number (from 1) nor a PCI address (a PCI address "
                      "looks like 0000:05:00.0)");
  options.board.address = address;
}

// The command table's synopses, a line for each root (common commands, SYSTem, ...), as many
// to a line as fit in 80 columns.
std::string CommandLines() {
  std::string text;
  std::string line;
  std::string root;
  for (const std::string& synopsis : remote::CommandSynopses()) {
    // The root is the text up to the first colon, bracket, space or question mark, so
    // "SYSTem:ERRor?" belongs to SYSTem. Common commands all share the root "*" and so flow
    // together on their lines.
    const std::string head =
        synopsis[0] == '*' ? std::string("*") : synopsis.substr(0, synopsis.find_first_of(":[ ?"));
    // The 2 is the indent in front of each synopsis. A line stops at 79 characters, one short of
    // the 80 columns. An empty line skips the test, so a synopsis too long for any line still gets
    // one of its own.
    if (!line.empty() && (head != root || line.size() + 2 + synopsis.size() > 79)) {
      text += line + "\n";
      line.clear();
    }
    root = head;
    line += "  " + synopsis;
  }
  // The loop writes a line out only when the next one starts, so the last is still pending here.
  return text + line + "\n";
}

// Every error the server queues, with its text, two to a line.
std::string ErrorLines() {
  std::string text;
  bool second = false;
  for (int code : remote::ErrorCodes()) {
    const std::string entry = std::to_string(code) + " " + remote::ErrorText(code);
    // The first entry of a pair is padded to 30 characters so that the second column lines up: 12
    // characters get 18 spaces. One of 30 or more gets a single space, which keeps the two apart.
    if (second)
      text += entry + "\n";
    else
      text += "  " + entry + std::string(entry.size() < 30 ? 30 - entry.size() : 1, ' ');
    second = !second;
  }
  // With an odd number of errors the last entry stands alone: its padding is cut off and the line
  // ended.
  if (second) text.erase(text.find_last_not_of(' ') + 1).append("\n");
  return text;
}

}  // namespace

// Reads from left to right, and a repeated option replaces what it set before; only --board
// refuses a second use. Throws OptionError at the first argument it cannot read.
Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool board = false;
  for (const std::string& argument : arguments) {
    // Finding the prefix at position 0 with its "=" keeps longer names such as --boards out. The
    // bare form is matched too, so that it does not end up as an unknown option.
    if (argument == "--board" || argument.rfind("--board=", 0) == 0) {
      if (board)
        throw OptionError("'" + argument +
                          "': --board is given twice; one program drives one board");
      board = true;
      ParseBoard(argument.size() > 8 ? argument.substr(8) : "", argument, options);
    } else if (argument == "--list-boards") {
      options.listBoards = true;
    } else if (argument.rfind("--recall=", 0) == 0 || argument == "--recall") {
      const std::string value = argument.size() > 9 ? argument.substr(9) : "";
      // Exactly one digit, so "05" is refused and the subtraction below gives 0 to 9. Setup 0 is a
      // real choice; no recall is the empty optional.
      if (value.size() != 1 || !AllDigits(value))
        throw OptionError("'" + argument + "': the setup to recall is a number from 0 to 9");
      options.recall = value[0] - '0';
    } else if (argument == "--no-window") {
      options.noWindow = true;
    } else if (argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--remote") {
      options.remote = true;
      // Set again although these are the defaults, since an earlier --remote=HOST:PORT may have
      // changed them: --remote=5026 --remote listens on 5025.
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
    } else if (argument == "--no-announce") {
      options.announce = false;
    } else if (argument == "--web-tls") {
      options.webTls = true;
    } else if (argument.rfind("--web-cert=", 0) == 0 || argument == "--web-cert") {
      options.webCert = argument.size() > 11 ? argument.substr(11) : "";
      if (options.webCert.empty()) throw OptionError("'" + argument + "' names no file");
    } else if (argument.rfind("--web-key=", 0) == 0 || argument == "--web-key") {
      options.webKey = argument.size() > 10 ? argument.substr(10) : "";
      if (options.webKey.empty()) throw OptionError("'" + argument + "' names no file");
    } else if (argument == "--set-web-password") {
      options.setWebPassword = true;
    } else if (argument == "--clear-web-password") {
      options.clearWebPassword = true;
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
  // Pairs and exclusions are judged after the loop, because the options may come in either order.
  if (options.webCert.empty() != options.webKey.empty())
    throw OptionError(options.webCert.empty() ? "--web-key needs --web-cert, the certificate"
                                              : "--web-cert needs --web-key, its private key");
  if (options.setWebPassword && options.clearWebPassword)
    throw OptionError("--set-web-password and --clear-web-password exclude each other");
  return options;
}

// Serves both --help and the output after an option error. The program's name is woven into every
// example, so that each can be typed as shown.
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
         "       " +
         program +
         " --web=HOST:PORT [--web-tls] [--web-cert=FILE --web-key=FILE]\n"
         "       " +
         program +
         " --set-web-password|--clear-web-password\n"
         "       " +
         program +
         " [--board=...] [--remote...] [--vxi11...] --recall=N\n"
         "       " +
         program +
         " --no-window [--board=...] [--remote...] [--web...]\n"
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
         "  --web=HOST:PORT     serve it on HOST: 0.0.0.0 or [::] for the network,\n"
         "                      over HTTPS only; a plain request gets a redirect\n"
         "  --web-tls           serve HTTPS on loopback too\n"
         "  --web-cert=FILE     serve HTTPS with the lab's certificate (PEM, the chain\n"
         "  --web-key=FILE      after it) and its private key (PEM); without them a\n"
         "                      self-signed certificate is made once and kept in the\n"
         "                      configuration folder: trust it in the browser after\n"
         "                      comparing its SHA-256 with the one KARVEN prints\n"
         "  --set-web-password  set the password every change from the page needs\n"
         "                      (read twice from a terminal, once from a pipe; 8\n"
         "                      characters at least); only its hash is kept. Without\n"
         "                      one, a page beyond loopback only shows the board\n"
         "  --clear-web-password  remove the page's password\n"
         "  --no-announce       announce nothing on the network by mDNS (DNS-SD)\n"
         "  --recall=N          after start-up, put back setup N (0 to 9), saved by *SAV\n"
         "  --no-window         show no window and wait for no box: the instrument and\n"
         "                      its servers as with the window, each box's text on\n"
         "                      standard error (for a service or a bench nobody sits at)\n"
         "  --help              show this text\n"
         "  --version           show the version\n"
         "\n"
         "Remote commands (one line each, ';' between commands, LF at the end):\n" +
         CommandLines() +
         "  Channels 0 to 191, banks 0 to 23, clock lines 0 to 2 (A, B, C);\n"
         "  a list is (@13), (@13,15,20:23) or (@23:20).\n"
         "  Setups 0 to 9, channel labels and exclusion groups 1 to 32 (at most one\n"
         "  channel of a group at level 0) are kept in the user's configuration folder.\n"
         "\n"
         "Errors, read with SYSTem:ERRor?:\n" +
         ErrorLines() +
         "\n"
         "Anyone who can reach the raw or VXI-11 port can drive the board: serve the\n"
         "network only on a trusted one. One KARVEN per board, each\n"
         "with its own port: " +
         program +
         " --board=2 --remote=5026\n"
         "One KARVEN per machine serves VXI-11; the others serve raw sockets.\n";
}

std::string VersionText() { return std::string("KARVEN ") + KARVEN_VERSION; }

std::string ListeningText(const std::string& address) {
  return "KARVEN listens for SCPI commands on " + address;
}

std::string WebText(const std::string& address, const std::string& fingerprint) {
  // The fingerprint alone decides between http and https in the line, so a caller serving HTTPS
  // must pass it.
  if (fingerprint.empty()) return "KARVEN serves its front panel on http://" + address + "/";
  return "KARVEN serves its front panel on https://" + address + "/ (certificate SHA-256 " +
         fingerprint + ")";
}

std::string Vxi11Text(const std::string& host) {
  // Options keeps hosts without brackets, but "::" separates the fields of a VISA resource, so an
  // IPv6 address needs them: "::1" is shown as "[::1]".
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "KARVEN serves VXI-11 as TCPIP::" + shown + "::" + remote::kVxi11Device + "::INSTR";
}

std::string AnnouncedText(const std::string& name) {
  return "KARVEN is announced on the network as \"" + name + "\"";
}

std::string NotAnnouncedText(const std::string& reason) {
  return "KARVEN is not announced on the network: " + reason;
}

// An empty result means go on with the program; a number is the exit status to end with.
std::optional<int> ReadCommandLine(const std::vector<std::string>& arguments, ProgramOutput& output,
                                   Options& options) {
  try {
    // Assigned only once everything has parsed, so after an error the caller's options are
    // untouched. Only OptionError is caught, which is why the parsers must check digits and length
    // before stoi: its own exceptions would pass through here.
    options = ParseOptions(arguments);
  } catch (const OptionError& error) {
    output.optionError(output.program() + ": " + error.what(), UsageText(output.program()));
    return 2;
  }
  // Looked at after the whole line has parsed: --help beside a bad option ends with 2, not 0. With
  // both --help and --version, help wins.
  if (options.help) {
    output.information(UsageText(output.program()));
    return 0;
  }
  if (options.version) {
    // VersionText carries no line end, unlike UsageText, so it is added here.
    output.information(VersionText() + "\n");
    return 0;
  }
  return std::nullopt;
}

}  // namespace app
