// The programs' command line: every accepted form with what it means, and every refused one
// with the argument its message names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/board_list.h"
#include "app/command_line.h"
#include "app/remote_start.h"
#include "app/web_secrets.h"
#include "instrument/error_queue.h"

namespace remote_test {
namespace {

using app::OptionError;
using app::Options;
using app::ParseOptions;
using testing::HasSubstr;

// The message of an option error for arguments, in one line; empty (and a failure) when the
// arguments are accepted.
std::string Refusal(const std::vector<std::string>& arguments) {
  // Only OptionError counts as a refusal; another exception leaves this function and fails the
  // test that called it.
  try {
    ParseOptions(arguments);
  } catch (const OptionError& e) {
    const std::string message = e.what();
    // Checked here, the one-line rule holds for each refused form that the tests below pass
    // through this function.
    EXPECT_EQ(message.find('\n'), std::string::npos) << arguments.back();
    return message;
  }
  // ADD_FAILURE doesn't stop the test, so the rest of a table still runs. The arguments must not
  // be empty, since the message names the last one.
  ADD_FAILURE() << arguments.back() << " was accepted";
  return {};
}

// Each row is parsed on its own and all five fields are compared, so a row also shows which
// settings its arguments leave at their defaults.
TEST(Options, AcceptedForms) {
  struct Case {
    std::vector<std::string> arguments;
    bool remote;
    std::string host;
    int port;
    // These two default to false, so only the rows about --help and --version spell them out.
    bool help = false;
    bool version = false;
  };
  const Case cases[] = {
      {{}, false, "127.0.0.1", 5025},
      {{"--remote"}, true, "127.0.0.1", 5025},
      {{"--remote=0"}, true, "127.0.0.1", 0},
      {{"--remote=6000"}, true, "127.0.0.1", 6000},
      {{"--remote=65535"}, true, "127.0.0.1", 65535},
      {{"--remote=0.0.0.0:5025"}, true, "0.0.0.0", 5025},
      {{"--remote=192.168.1.20:7"}, true, "192.168.1.20", 7},
      {{"--remote=localhost:5025"}, true, "127.0.0.1", 5025},
      {{"--remote=[::]:5025"}, true, "::", 5025},
      {{"--remote=[::1]:0"}, true, "::1", 0},
      {{"--remote=[fe80::1:2]:80"}, true, "fe80::1:2", 80},
      {{"--remote=[::ffff:127.0.0.1]:5025"}, true, "::ffff:127.0.0.1", 5025},
      {{"--remote=[1:2:3:4:5:6:7:8]:1"}, true, "1:2:3:4:5:6:7:8", 1},
      {{"--remote=6000", "--remote"}, true, "127.0.0.1", 5025},  // the last one counts
      {{"--help"}, false, "127.0.0.1", 5025, true},
      {{"--version"}, false, "127.0.0.1", 5025, false, true},
      {{"--remote=1", "--help", "--version"}, true, "127.0.0.1", 1, true, true},
  };
  for (const Case& c : cases) {
    // The arguments joined by blanks, to tell which row failed.
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    const Options options = ParseOptions(c.arguments);
    EXPECT_EQ(options.remote, c.remote) << shown;
    EXPECT_EQ(options.host, c.host) << shown;
    EXPECT_EQ(options.port, c.port) << shown;
    EXPECT_EQ(options.help, c.help) << shown;
    EXPECT_EQ(options.version, c.version) << shown;
  }
}

TEST(Options, RefusedFormsNameTheArgument) {
  struct Case {
    std::string argument;
    std::string named;  // what the one-line message must contain
  };
  const Case cases[] = {
      {"--remot", "'--remot'"},
      {"-remote", "'-remote'"},
      {"remote", "'remote'"},
      {"--remote=", "'--remote='"},
      {"--remote=65536", "'--remote=65536'"},
      {"--remote=123456", "'--remote=123456'"},
      {"--remote=-1", "'--remote=-1'"},
      {"--remote=x", "'--remote=x'"},
      {"--remote=127.0.0.1", "'--remote=127.0.0.1'"},
      {"--remote=127.0.0.1:", "'--remote=127.0.0.1:'"},
      {"--remote=127.0.0.1:x", "'--remote=127.0.0.1:x'"},
      {"--remote=:5025", "'--remote=:5025'"},
      {"--remote=256.0.0.1:5025", "'256.0.0.1'"},
      {"--remote=1.2.3:5025", "'1.2.3'"},
      {"--remote=01.2.3.4:5025", "'01.2.3.4'"},
      {"--remote=1.2.3.4.5:5025", "'1.2.3.4.5'"},
      {"--remote=example.org:5025", "'example.org'"},
      {"--remote=::1:5025", "'--remote=::1:5025'"},
      {"--remote=[::1]", "'--remote=[::1]'"},
      {"--remote=[::1]5025", "'--remote=[::1]5025'"},
      {"--remote=[::1:5025", "'--remote=[::1:5025'"},
      {"--remote=[]:5025", "'' in"},
      {"--remote=[1::2::3]:5025", "'1::2::3'"},
      {"--remote=[12345::]:5025", "'12345::'"},
      {"--remote=[1:2:3:4:5:6:7:8:9]:5025", "'1:2:3:4:5:6:7:8:9'"},
      {"--remote=[1:2:3:4:5:6:7]:5025", "'1:2:3:4:5:6:7'"},
      {"--remote=[g::1]:5025", "'g::1'"},
      {"--remote=[::1]:65536", "'--remote=[::1]:65536'"},
  };
  for (const Case& c : cases) EXPECT_THAT(Refusal({c.argument}), HasSubstr(c.named)) << c.argument;
}

// --recall=N takes a setup number, 0 to 9, beside any other option.
TEST(Options, RecallForms) {
  // Setup 0 is a valid choice, so "none given" has to be an empty optional and can't be told by
  // the number.
  EXPECT_FALSE(app::ParseOptions({}).recall.has_value());
  // Comparing an optional with a number also fails when the optional is empty, so no separate
  // has_value check is needed.
  EXPECT_EQ(app::ParseOptions({"--recall=0"}).recall, 0);
  const app::Options both = app::ParseOptions({"--remote=0", "--recall=9"});
  EXPECT_EQ(both.recall, 9);
  EXPECT_TRUE(both.remote);
  // A missing value, a value out of range and one that isn't a whole number all get the same
  // message, which states the permitted range.
  for (const char* refused :
       {"--recall", "--recall=", "--recall=10", "--recall=-1", "--recall=x", "--recall=1.0"})
    EXPECT_THAT(Refusal({refused}), HasSubstr("the setup to recall is a number from 0 to 9"))
        << refused;
}

// --no-window beside any other option, changing none of them; it takes no value.
TEST(Options, NoWindowForms) {
  EXPECT_FALSE(app::ParseOptions({}).noWindow);
  // A full command line as a service might use it. The checks after it read the neighbours' values
  // back, to show that --no-window in first place doesn't disturb what follows.
  const app::Options service = app::ParseOptions(
      {"--no-window", "--board=1", "--remote=127.0.0.1:5025", "--vxi11", "--web=0.0.0.0:443"});
  EXPECT_TRUE(service.noWindow);
  EXPECT_EQ(service.board.number, 1);
  EXPECT_EQ(service.port, 5025);
  EXPECT_TRUE(service.vxi11);
  EXPECT_EQ(service.webHost, "0.0.0.0");
  EXPECT_EQ(service.webPort, 443);
  EXPECT_TRUE(app::ParseOptions({"--recall=2", "--no-window"}).noWindow);
  // Since the option takes no value, "--no-window=1" counts as an unknown option, just like the
  // misspelled names.
  for (const char* refused : {"--no-window=1", "--nowindow", "--no-windows"})
    EXPECT_THAT(Refusal({refused}), HasSubstr("unknown option")) << refused;
  EXPECT_THAT(app::UsageText("karven"), HasSubstr("--no-window"));
}

// --vxi11 alone or beside --remote, each with its own host.
TEST(Options, Vxi11Forms) {
  // The two hosts are separate fields, so a row can show that setting one leaves the other at
  // 127.0.0.1.
  struct Case {
    std::vector<std::string> arguments;
    bool vxi11;
    std::string vxi11Host;
    bool remote;
    std::string host;
  };
  const Case cases[] = {
      {{}, false, "127.0.0.1", false, "127.0.0.1"},
      {{"--vxi11"}, true, "127.0.0.1", false, "127.0.0.1"},
      {{"--vxi11=0.0.0.0"}, true, "0.0.0.0", false, "127.0.0.1"},
      {{"--vxi11=192.168.1.20"}, true, "192.168.1.20", false, "127.0.0.1"},
      {{"--vxi11=localhost"}, true, "127.0.0.1", false, "127.0.0.1"},
      {{"--vxi11=[::1]"}, true, "::1", false, "127.0.0.1"},
      {{"--vxi11=[::]"}, true, "::", false, "127.0.0.1"},
      {{"--vxi11=[::ffff:127.0.0.1]"}, true, "::ffff:127.0.0.1", false, "127.0.0.1"},
      {{"--vxi11", "--remote=0.0.0.0:5025"}, true, "127.0.0.1", true, "0.0.0.0"},
      {{"--remote=[::1]:0", "--vxi11=0.0.0.0"}, true, "0.0.0.0", true, "::1"},
      {{"--vxi11=0.0.0.0", "--vxi11"}, true, "127.0.0.1", false, "127.0.0.1"},  // the last counts
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    const Options options = ParseOptions(c.arguments);
    EXPECT_EQ(options.vxi11, c.vxi11) << shown;
    EXPECT_EQ(options.vxi11Host, c.vxi11Host) << shown;
    EXPECT_EQ(options.remote, c.remote) << shown;
    EXPECT_EQ(options.host, c.host) << shown;
  }
}

TEST(Options, RefusedVxi11HostsSayWhy) {
  struct Case {
    std::string argument;
    std::string said;
  };
  // The reason depends on what is wrong: no value, a bad address, a port where none belongs, or an
  // IPv6 address without brackets. "5025" alone is read as a host and refused as an address, as
  // this option has no port form.
  const Case cases[] = {
      {"--vxi11=", "'--vxi11=' names no address"},
      {"--vxi11=1.2.3", "'1.2.3' in '--vxi11=1.2.3' is not an IPv4 address"},
      {"--vxi11=256.1.1.1", "'256.1.1.1'"},
      {"--vxi11=example.org", "'example.org'"},
      {"--vxi11=5025", "'5025' in '--vxi11=5025'"},
      {"--vxi11=127.0.0.1:5025", "'--vxi11=127.0.0.1:5025' is not HOST"},
      {"--vxi11=[::1]:5025", "'--vxi11=[::1]:5025' is not HOST"},
      {"--vxi11=::1", "'--vxi11=::1': an IPv6 address goes in brackets, as [::1]"},
      {"--vxi11=[::1", "'--vxi11=[::1' is not HOST"},
      {"--vxi11=[1::2::3]", "'1::2::3'"},
      {"--vxi11=[]", "'' in '--vxi11=[]'"},
      {"--vxi11x", "unknown option '--vxi11x'"},
  };
  for (const Case& c : cases) EXPECT_THAT(Refusal({c.argument}), HasSubstr(c.said)) << c.argument;
}

TEST(Options, Vxi11Texts) {
  // The address is passed without brackets; for IPv6 the function adds them, so that the colons of
  // the address don't run into the "::" separators of the resource name.
  EXPECT_EQ(app::Vxi11Text("127.0.0.1"), "KARVEN serves VXI-11 as TCPIP::127.0.0.1::inst0::INSTR");
  EXPECT_EQ(app::Vxi11Text("::1"), "KARVEN serves VXI-11 as TCPIP::[::1]::inst0::INSTR");
  // The text has to name the port number it was given.
  EXPECT_THAT(app::Vxi11HeldText(40123), HasSubstr("port 40123"));
  // The usage text is built around the program name passed in, so the examples in it carry that
  // name too.
  const std::string usage = app::UsageText("karven-sim");
  EXPECT_THAT(usage, HasSubstr("karven-sim --vxi11[=HOST]"));
  EXPECT_THAT(usage, HasSubstr("TCPIP::127.0.0.1::inst0::INSTR"));
}

// --web takes --remote's address forms, checked by the same code, and its own default port.
TEST(Options, WebForms) {
  struct Case {
    std::vector<std::string> arguments;
    bool web;
    std::string webHost;
    int webPort;
    bool remote;
  };
  // The row with "--remote=6000" and "--web=7000" gives both options a port, to show that the
  // shared address code stores each in its own field.
  const Case cases[] = {
      {{}, false, "127.0.0.1", 8080, false},
      {{"--web"}, true, "127.0.0.1", 8080, false},
      {{"--web=0"}, true, "127.0.0.1", 0, false},
      {{"--web=8081"}, true, "127.0.0.1", 8081, false},
      {{"--web=0.0.0.0:80"}, true, "0.0.0.0", 80, false},
      {{"--web=localhost:9000"}, true, "127.0.0.1", 9000, false},
      {{"--web=[::]:8080"}, true, "::", 8080, false},
      {{"--web=[::1]:0"}, true, "::1", 0, false},
      {{"--web=9000", "--web"}, true, "127.0.0.1", 8080, false},  // the last one counts
      {{"--remote=6000", "--web=7000", "--vxi11"}, true, "127.0.0.1", 7000, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    const Options options = ParseOptions(c.arguments);
    EXPECT_EQ(options.web, c.web) << shown;
    EXPECT_EQ(options.webHost, c.webHost) << shown;
    EXPECT_EQ(options.webPort, c.webPort) << shown;
    EXPECT_EQ(options.remote, c.remote) << shown;
    // 6000 is the port of the single row that turns --remote on; another such row with a different
    // port would need a field of its own in Case.
    if (c.remote) {
      EXPECT_EQ(options.port, 6000) << "--web left --remote's port alone";
    }
  }
  // Reuses Case for the refused forms, where only the arguments are read; the other values are
  // fillers.
  const Case refused[] = {
      {{"--web="}, false, "", 0, false},
      {{"--web=65536"}, false, "", 0, false},
      {{"--web=example.org:80"}, false, "", 0, false},
      {{"--web=::1:80"}, false, "", 0, false},
      {{"--web=[::1]"}, false, "", 0, false},
      {{"--webx"}, false, "", 0, false},
  };
  // The expected text is an opening quote and the argument, with no closing quote: the message has
  // to quote the argument from its start, and what follows it is left open.
  for (const Case& c : refused)
    EXPECT_THAT(Refusal(c.arguments), HasSubstr("'" + c.arguments[0])) << c.arguments[0];
}

TEST(Options, WebTexts) {
  // Unlike Vxi11Text, this takes host and port already joined, with an IPv6 host in its brackets,
  // and puts them into the URL as they are.
  EXPECT_EQ(app::WebText("127.0.0.1:8080"),
            "KARVEN serves its front panel on http://127.0.0.1:8080/");
  EXPECT_EQ(app::WebText("[::1]:8080"), "KARVEN serves its front panel on http://[::1]:8080/");
  const std::string usage = app::UsageText("karven-sim");
  EXPECT_THAT(usage, HasSubstr("--web[=PORT|=HOST:PORT]"));
  EXPECT_THAT(usage, HasSubstr("http://127.0.0.1:8080/"));
}

// HTTPS comes from one of three things: a host beyond loopback, --web-tls, or a certificate with
// its key. Plain "--web" and "--web=[::1]:8080" stay on loopback and are served over HTTP.
TEST(Options, HttpsAndPasswordForms) {
  struct Case {
    std::vector<std::string> arguments;
    // The --web-tls option itself, not the outcome: a row with its own certificate leaves this
    // false and still expects https to be true.
    bool tls;
    std::string cert, key;
    bool set, clear;
    bool https;  // served over HTTPS
  };
  // The two password options are parsed without --web and turn on neither each other nor HTTPS.
  const Case cases[] = {
      {{"--web"}, false, "", "", false, false, false},
      {{"--web=0.0.0.0:8080"}, false, "", "", false, false, true},
      {{"--web=[::]:8080"}, false, "", "", false, false, true},
      {{"--web=[::1]:8080"}, false, "", "", false, false, false},
      {{"--web", "--web-tls"}, true, "", "", false, false, true},
      {{"--web", "--web-cert=a.pem", "--web-key=k.pem"},
       false,
       "a.pem",
       "k.pem",
       false,
       false,
       true},
      {{"--set-web-password"}, false, "", "", true, false, false},
      {{"--clear-web-password"}, false, "", "", false, true, false},
  };
  for (const Case& c : cases) {
    const Options options = ParseOptions(c.arguments);
    EXPECT_EQ(options.webTls, c.tls) << c.arguments.back();
    EXPECT_EQ(options.webCert, c.cert) << c.arguments.back();
    EXPECT_EQ(options.webKey, c.key) << c.arguments.back();
    EXPECT_EQ(options.setWebPassword, c.set) << c.arguments.back();
    EXPECT_EQ(options.clearWebPassword, c.clear) << c.arguments.back();
    // ServesHttps works from the parsed options, so the choice can be checked here without
    // starting a server.
    EXPECT_EQ(app::ServesHttps(options), c.https) << c.arguments.back();
  }
  struct Refused {
    std::vector<std::string> arguments;
    std::string says;
  };
  // The certificate and its key are accepted only as a pair, and the message names the missing
  // half. An empty value and an option without "=" both count as naming no file.
  const Refused refused[] = {
      {{"--web-cert=a.pem"}, "--web-cert needs --web-key"},
      {{"--web-key=k.pem"}, "--web-key needs --web-cert"},
      {{"--web-cert=", "--web-key=k.pem"}, "'--web-cert=' names no file"},
      {{"--web-cert=a.pem", "--web-key"}, "'--web-key' names no file"},
      {{"--set-web-password", "--clear-web-password"}, "exclude each other"},
  };
  for (const Refused& r : refused) EXPECT_THAT(Refusal(r.arguments), HasSubstr(r.says));
  // The second argument is the certificate's fingerprint; giving it changes the scheme to https
  // and adds the fingerprint to the line.
  EXPECT_EQ(app::WebText("bench3:8080", "AB:CD"),
            "KARVEN serves its front panel on https://bench3:8080/ (certificate SHA-256 AB:CD)");
}

// A board is chosen by number or by PCI address, and the field not used keeps its empty value: 0
// for the number, no text for the address. Numbers start at 1, so 0 can stand for "no number
// given".
TEST(Options, BoardForms) {
  struct Case {
    std::vector<std::string> arguments;
    int number;
    std::string address;
    bool list = false;
  };
  // Leading zeros are dropped and the number is read as decimal, so "007" is board 7. 65536 is the
  // highest number accepted; the first one refused, 65537, is in the next test.
  const Case cases[] = {
      {{}, 0, ""},
      {{"--board=1"}, 1, ""},
      {{"--board=2", "--remote=5026"}, 2, ""},
      {{"--board=007"}, 7, ""},
      {{"--board=65536"}, 65536, ""},
      {{"--board=0000:05:00.0"}, 0, "0000:05:00.0"},
      {{"--board=0001:FF:1f.7"}, 0, "0001:ff:1f.7"},  // sysfs writes it in small letters
      {{"--list-boards"}, 0, "", true},
      {{"--list-boards", "--board=3"}, 3, "", true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    const Options options = ParseOptions(c.arguments);
    EXPECT_EQ(options.board.number, c.number) << shown;
    EXPECT_EQ(options.board.address, c.address) << shown;
    EXPECT_EQ(options.listBoards, c.list) << shown;
  }
}

// A bad --board says what is wrong with the value, never that the option is unknown.
TEST(Options, RefusedBoardsSayWhy) {
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  // A value of digits only is judged as a number, and one with other characters as a PCI address.
  // "-1" is therefore no number out of range but neither of the two, and twelve digits, too many
  // for a 32-bit integer, still get the range message. Giving --board twice is refused even with
  // the same value, whereas for --remote and --web the last one counts.
  const Case cases[] = {
      {{"--board=0"}, "'--board=0': board numbers start at 1"},
      {{"--board=00"}, "'--board=00': board numbers start at 1"},
      {{"--board=65537"}, "'--board=65537': board numbers go from 1 to 65536"},
      {{"--board=123456789012"}, "board numbers go from 1 to 65536"},
      {{"--board=x"}, "a PCI address looks like 0000:05:00.0"},
      {{"--board=-1"}, "'--board=-1' is neither a board number (from 1) nor a PCI address"},
      {{"--board=05:00.0"}, "a PCI address looks like 0000:05:00.0"},
      {{"--board=0000:05:20.0"}, "a PCI address looks like 0000:05:00.0"},  // devices 00 to 1f
      {{"--board=0000:05:00.8"}, "a PCI address looks like 0000:05:00.0"},  // functions 0 to 7
      {{"--board=0000:05:00.0 "}, "a PCI address looks like 0000:05:00.0"},
      {{"--board="}, "'--board=' names no board"},
      {{"--board"}, "'--board' names no board"},
      {{"--board=1", "--board=2"}, "'--board=2': --board is given twice"},
      {{"--board=1", "--board=1"}, "--board is given twice"},
      {{"--boards=1"}, "unknown option '--boards=1'"},
  };
  for (const Case& c : cases) {
    // The last argument is the one at fault in each row, also where --board is given twice.
    const std::string shown = c.arguments.back();
    const std::string message = Refusal(c.arguments);
    EXPECT_THAT(message, HasSubstr(c.said)) << shown;
    // The misspelled name is the one row for which "unknown" is the right word, so it is left out
    // of this check.
    if (shown != "--boards=1") {
      EXPECT_THAT(message, testing::Not(HasSubstr("unknown"))) << shown;
    }
  }
}

TEST(Options, Texts) {
  // The version is written out in full here, so a new release number has to be entered in this
  // test as well.
  EXPECT_EQ(app::VersionText(), "KARVEN 1.1.0");
  EXPECT_EQ(app::ListeningText("127.0.0.1:5025"),
            "KARVEN listens for SCPI commands on 127.0.0.1:5025");
  // One usage text is searched for everything below. An error is looked for as its number, a blank
  // and its text, so a code whose wording changes in ErrorText must read the same in the usage.
  const std::string usage = app::UsageText("karven-sim");
  EXPECT_THAT(usage, testing::StartsWith("Usage: karven-sim [--remote"));
  for (const char* command :
       {"*IDN?", "*RST", "SYSTem:ERRor[:NEXT]?", "CHANnel[:LEVel]", "BANK[:DATA]", "CLOCk[:LEVel]"})
    EXPECT_THAT(usage, HasSubstr(command));
  // Every error the server queues is listed with its text.
  for (int code : {remote::kInvalidCharacter, remote::kSyntaxError, remote::kDataTypeError,
                   remote::kParameterNotAllowed, remote::kMissingParameter,
                   remote::kUndefinedHeader, remote::kCommandProtected, remote::kDataOutOfRange,
                   remote::kTooMuchData, remote::kIllegalParameterValue, remote::kHardwareError,
                   remote::kHardwareMissing, remote::kDeviceSpecificError, remote::kSelfTestFailed,
                   remote::kQueueOverflow, remote::kInputBufferOverrun})
    EXPECT_THAT(usage, HasSubstr(std::to_string(code) + " " + remote::ErrorText(code)));
  // Both forms of --board have to be shown, as the number and the PCI address are separate ways to
  // choose.
  for (const char* option : {"--board=N", "--board=PCIADDR", "--list-boards"})
    EXPECT_THAT(usage, HasSubstr(option));
  EXPECT_THAT(usage, HasSubstr("karven-sim --board=2 --remote=5026"));
}

TEST(Options, BoardLines) {
  // The fourth value of the board is printed before the third, both as four hexadecimal digits
  // with leading zeros, and the second value doesn't appear in the line. An empty address adds
  // nothing, not even a blank at the end; the flag adds "in use" as the last words.
  EXPECT_EQ(app::BoardLine({1, 4, 0x0E60, 0xE000}, "", false), "1 0xE000 0x0E60");
  EXPECT_EQ(app::BoardLine({2, 7, 0x0C51, 0xD000}, "0000:06:00.0", true),
            "2 0xD000 0x0C51 0000:06:00.0 in use");
}

}  // namespace
}  // namespace remote_test
