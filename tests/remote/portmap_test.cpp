// The portmapper: the answers of port 111 served by the program itself, and the registration
// of the core channel against a portmapper that keeps its mappings as rpcbind does.
#include "transports/vxi11/portmap.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "transports/vxi11/rpc.h"
#include "transports/vxi11/vxi11.h"
#include "transports/vxi11/xdr.h"

namespace {

namespace pm = remote::portmap;
using remote::rpc::Accept;

// The port is chosen so that both of its bytes are visible in a universal address: 40123 is 156 *
// 256 + 187, which the GETADDR cases expect as ".156.187".
constexpr std::uint16_t kCore = 40123;

// Encodes call arguments in XDR: all the words come first, then the strings, each as a length, its
// bytes and padding to a multiple of four. An empty string still takes four bytes for its zero
// length, so {""} and no strings at all give different arguments, a difference the CALLIT cases
// rest on.
std::string Args(std::initializer_list<std::uint32_t> words,
                 std::vector<std::string> strings = {}) {
  std::string bytes;
  remote::xdr::Writer w(bytes);
  for (std::uint32_t word : words) w.u32(word);
  for (const std::string& s : strings) w.opaque(s);
  return bytes;
}

// What a caller sees of one answer. accepted says that the reply was an accepted one for the right
// xid; status may still be an error such as ProgramUnavailable.
struct Reply {
  bool accepted = false;
  Accept status{};
  std::string results;
};

// Makes a full round trip: it builds a call message with xid 77, hands it to the responder and
// parses the reply against the same xid. A missing or denied reply leaves accepted false, so tests
// that expect silence call pm::Answer directly instead.
Reply Ask(std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
          const std::string& arguments, const std::string& host = "127.0.0.1") {
  const std::string reply = pm::Answer(
      remote::rpc::CallMessage(77, program, version, procedure, arguments), {host, kCore});
  Reply r;
  // ReadReply sets this view into the local reply string, so the bytes are copied into r.results
  // before reply goes out of scope.
  std::string_view results;
  r.accepted = remote::rpc::ReadReply(reply, 77, r.status, results);
  r.results = std::string(results);
  return r;
}

// Splits results into whole 32-bit words. One to three bytes left at the end are dropped, so a
// comparison of words does not notice them.
std::vector<std::uint32_t> Words(const std::string& bytes) {
  remote::xdr::Reader r(bytes);
  std::vector<std::uint32_t> words;
  while (r.left() >= 4) words.push_back(r.u32());
  return words;
}

// Reads results that must be exactly one string of at most 256 bytes. A failed read or bytes left
// over give "<bad>", which keeps malformed results apart from the empty address that is a valid
// GETADDR answer.
std::string OneString(const std::string& bytes) {
  remote::xdr::Reader r(bytes);
  const std::string text(r.opaque(256));
  return r.ok() && r.left() == 0 ? text : "<bad>";
}

TEST(PortmapResponder, AnswersEveryCallAsAPortmapperServingOneProgram) {
  const std::uint32_t core = remote::kVxi11CoreProgram;
  struct Case {
    const char* what;
    std::uint32_t program, version, procedure;
    std::string arguments;
    Accept status;
    // For ProgramMismatch these are the lowest and highest version served, hence {2, 4}.
    std::vector<std::uint32_t> words;  // the results
  };
  // GETPORT, SET and UNSET take four words: program, version, protocol (6 is TCP, 17 is UDP) and
  // port. GETPORT answers 0 for a mapping it does not have, with status Success, so "not
  // registered" is no RPC error. The DUMP results are an XDR linked list: a 1 goes before each
  // entry of program, version, protocol and port, and a 0 ends the list, which makes 4 * 5 + 1 =
  // 21 words here.
  const Case cases[] = {
      {"NULL", pm::kProgram, 2, pm::kNull, "", Accept::Success, {}},
      {"GETPORT of the core channel",
       pm::kProgram,
       2,
       pm::kGetPort,
       Args({core, 1, 6, 0}),
       Accept::Success,
       {kCore}},
      {"GETPORT of the core channel, a port given",
       pm::kProgram,
       2,
       pm::kGetPort,
       Args({core, 1, 6, 99}),
       Accept::Success,
       {kCore}},
      {"GETPORT of the core channel over UDP",
       pm::kProgram,
       2,
       pm::kGetPort,
       Args({core, 1, 17, 0}),
       Accept::Success,
       {0}},
      {"GETPORT of another version",
       pm::kProgram,
       2,
       pm::kGetPort,
       Args({core, 2, 6, 0}),
       Accept::Success,
       {0}},
      {"GETPORT of the abort channel",
       pm::kProgram,
       2,
       pm::kGetPort,
       Args({remote::kVxi11AbortProgram, 1, 6, 0}),
       Accept::Success,
       {0}},
      {"GETPORT of the portmapper",
       pm::kProgram,
       2,
       pm::kGetPort,
       Args({pm::kProgram, 2, 6, 0}),
       Accept::Success,
       {111}},
      {"GETPORT, arguments cut short",
       pm::kProgram,
       2,
       pm::kGetPort,
       Args({core, 1, 6}),
       Accept::GarbageArguments,
       {}},
      {"SET is refused", pm::kProgram, 2, pm::kSet, Args({123, 1, 6, 999}), Accept::Success, {0}},
      {"UNSET is refused",
       pm::kProgram,
       2,
       pm::kUnset,
       Args({core, 1, 6, 0}),
       Accept::Success,
       {0}},
      {"DUMP", pm::kProgram, 2, pm::kDump, "", Accept::Success, {1, pm::kProgram, 2, 6, 111,
                                                                 1, pm::kProgram, 3, 6, 111,
                                                                 1, pm::kProgram, 4, 6, 111,
                                                                 1, core,         1, 6, kCore,
                                                                 0}},
      {"procedure 6 and beyond", pm::kProgram, 2, 6, "", Accept::ProcedureUnavailable, {}},
      {"CALLIT of the core channel's NULL: its port, no results",
       pm::kProgram,
       2,
       pm::kCallIt,
       Args({core, 1, 0}, {""}),
       Accept::Success,
       {kCore, 0}},
      {"version 3 NULL", pm::kProgram, 3, pm::kNull, "", Accept::Success, {}},
      {"version 4 NULL", pm::kProgram, 4, pm::kNull, "", Accept::Success, {}},
      {"version 3 SET", pm::kProgram, 3, 1, "", Accept::ProcedureUnavailable, {}},
      {"version 5", pm::kProgram, 5, pm::kNull, "", Accept::ProgramMismatch, {2, 4}},
      {"version 1", pm::kProgram, 1, pm::kNull, "", Accept::ProgramMismatch, {2, 4}},
      {"another program", 100003, 2, pm::kNull, "", Accept::ProgramUnavailable, {}},
      {"VXI-11 itself", core, 1, 10, "", Accept::ProgramUnavailable, {}},
  };
  for (const Case& c : cases) {
    const Reply r = Ask(c.program, c.version, c.procedure, c.arguments);
    // An error status also travels in an accepted reply, so this holds for the error cases too. It
    // stops the test because status and results mean nothing without such a reply.
    ASSERT_TRUE(r.accepted) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(Words(r.results), c.words) << c.what;
  }
}

// A universal address is the host followed by the port's high and low byte in decimal, each after
// a dot: 1025 is 4 * 256 + 1 and gives ".4.1". An IPv6 host gets the same suffix.
TEST(PortmapResponder, GetAddrAnswersTheUniversalAddress) {
  const std::uint32_t core = remote::kVxi11CoreProgram;
  EXPECT_EQ(pm::UniversalAddress("127.0.0.1", 1025), "127.0.0.1.4.1");
  EXPECT_EQ(pm::UniversalAddress("::1", 40123), "::1.156.187");
  struct Case {
    std::uint32_t version, program, programVersion;
    std::string netid, host, address;
  };
  // An empty address stands for a service that is not registered, as port 0 does in version 2. The
  // portmapper's own port 111 fits in the low byte, so its address ends in ".0.111".
  const Case cases[] = {
      {3, core, 1, "tcp", "127.0.0.1", "127.0.0.1.156.187"},
      {4, core, 1, "tcp", "127.0.0.1", "127.0.0.1.156.187"},
      {4, core, 1, "tcp6", "::1", "::1.156.187"},
      {4, core, 1, "udp", "127.0.0.1", ""},
      {4, core, 2, "tcp", "127.0.0.1", ""},
      {4, 100003, 3, "tcp", "127.0.0.1", ""},
      {4, pm::kProgram, 2, "tcp", "127.0.0.1", "127.0.0.1.0.111"},  // rpcinfo asks for it first
  };
  for (const Case& c : cases) {
    // The arguments are program and version, then three strings: netid, address and owner. The
    // address is left empty and the owner is arbitrary, and the expected answers depend on
    // neither.
    const Reply r = Ask(pm::kProgram, c.version, pm::kGetAddr,
                        Args({c.program, c.programVersion}, {c.netid, "", "owner"}), c.host);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(r.status, Accept::Success);
    EXPECT_EQ(OneString(r.results), c.address) << c.netid << " " << c.programVersion;
  }
  // A truncated GETADDR is garbage, not an empty answer.
  EXPECT_EQ(Ask(pm::kProgram, 4, pm::kGetAddr, Args({core, 1}, {"tcp"})).status,
            Accept::GarbageArguments);
  // On a wildcard host no universal address would be right for every client: version 2 only.
  const Reply wild =
      Ask(pm::kProgram, 4, pm::kGetAddr, Args({core, 1}, {"tcp", "", ""}), "0.0.0.0");
  EXPECT_EQ(wild.status, Accept::ProgramMismatch);
  EXPECT_EQ(Words(wild.results), (std::vector<std::uint32_t>{2, 2}));
  // GETPORT still works on a wildcard host, here the IPv6 one, because its answer is a bare port
  // and the client already knows which host it asked.
  EXPECT_EQ(Words(Ask(pm::kProgram, 2, pm::kGetPort, Args({core, 1, 6, 0}), "::").results),
            std::vector<std::uint32_t>{kCore});
}

// A CALLIT that cannot be served gets no reply at all, as broadcast RPC expects.
TEST(PortmapResponder, CallItOfAnythingElseIsSilent) {
  const std::uint32_t core = remote::kVxi11CoreProgram;
  // Each entry departs from the one CALLIT that is served, the core channel's NULL with empty
  // arguments: procedure 10, version 2, another program, the argument string missing, a non-empty
  // argument with bytes after it, and no arguments at all. An error status would be a reply too,
  // so the expected result is an empty string.
  for (const std::string& arguments :
       {Args({core, 1, 10}, {""}), Args({core, 2, 0}, {""}), Args({100003, 3, 0}, {""}),
        Args({core, 1, 0}), Args({core, 1, 0}, {"x"}) + "junk", std::string()})
    EXPECT_EQ(pm::Answer(remote::rpc::CallMessage(77, pm::kProgram, 2, pm::kCallIt, arguments),
                         {"127.0.0.1", kCore}),
              "");
}

TEST(PortmapResponder, MessagesThatAreNoCallsGetNoReply) {
  EXPECT_EQ(pm::Answer("", {"127.0.0.1", kCore}), "");
  // The length 6 is needed because the literal contains zero bytes; without it the string would
  // end at the first one and be empty. The six bytes hold a whole xid and half of the message
  // type.
  EXPECT_EQ(pm::Answer(std::string("\0\0\0\1\0\0", 6), {"127.0.0.1", kCore}), "");
  // A reply (message type 1) is ignored.
  EXPECT_EQ(pm::Answer(Args({5, 1, 0, 0, 0, 0}), {"127.0.0.1", kCore}), "");
  // RPC version 3: denied with RPC_MISMATCH, as a reply to its xid.
  const std::string denied =
      pm::Answer(Args({9, 0, 3, pm::kProgram, 2, 0, 0, 0, 0, 0}), {"127.0.0.1", kCore});
  // The words are xid 9, message type 1 (reply), 1 (denied), 0 (RPC_MISMATCH), then 2 and 2 as the
  // lowest and highest RPC version. The call itself had message type 0, RPC version 3 and, in its
  // last four words, two empty authenticators.
  EXPECT_EQ(Words(denied), (std::vector<std::uint32_t>{9, 1, 1, 0, 2, 2}));
}

// VXI-11 clients broadcast GETPORT over UDP: one call message per datagram, without record
// marking, on the bound of a connection's record.
TEST(PortmapResponder, DatagramsAreAnsweredOnTheRecordsBounds) {
  const std::uint32_t core = remote::kVxi11CoreProgram;
  // This call is the base of the cases below: they pad it with zeros or cut it. padded subtracts
  // unsigned sizes, so the size asked for must not be smaller than this message.
  const std::string getPort =
      remote::rpc::CallMessage(31, pm::kProgram, 2, pm::kGetPort, Args({core, 1, 6, 0}));
  // A call padded with trailing bytes to a datagram of size bytes.
  auto padded = [&](std::size_t size) { return getPort + std::string(size - getPort.size(), 0); };
  struct Case {
    const char* what;
    std::string datagram;
    bool replied;
    Accept status;
    std::vector<std::uint32_t> words;
  };
  // What decides between silence and an error is whether the call header can be read. Cut to 20
  // bytes the header is incomplete and there is no reply; with 3 bytes off the end the header is
  // whole but the port word is not, which gives GarbageArguments. Trailing zeros after complete
  // arguments are accepted up to kMaxResponderRecord, and one byte more gets silence. 65507 bytes
  // is the largest UDP payload over IPv4.
  const Case cases[] = {
      {"GETPORT of the core channel", getPort, true, Accept::Success, {kCore}},
      {"at the bound", padded(pm::kMaxResponderRecord), true, Accept::Success, {kCore}},
      {"a byte over the bound", padded(pm::kMaxResponderRecord + 1), false, {}, {}},
      {"64 KiB", padded(65507), false, {}, {}},
      {"empty", "", false, {}, {}},
      {"header cut short", getPort.substr(0, 20), false, {}, {}},
      {"arguments cut short",
       getPort.substr(0, getPort.size() - 3),
       true,
       Accept::GarbageArguments,
       {}},
      {"another program",
       remote::rpc::CallMessage(31, 100003, 2, pm::kGetPort, Args({core, 1, 6, 0})),
       true,
       Accept::ProgramUnavailable,
       {}},
      {"GETPORT of the core channel over UDP",
       remote::rpc::CallMessage(31, pm::kProgram, 2, pm::kGetPort, Args({core, 1, 17, 0})),
       true,
       Accept::Success,
       {0}},
      {"a reply, not a call", Args({31, 1, 0, 0, 0, 0}), false, {}, {}},
  };
  for (const Case& c : cases) {
    const std::string reply = pm::AnswerDatagram(c.datagram, {"0.0.0.0", kCore});
    EXPECT_EQ(!reply.empty(), c.replied) << c.what;
    // A silent case is finished here, its expectation already checked. Going on would fail the
    // ASSERT below and end the whole test.
    if (reply.empty()) continue;
    Accept status{};
    std::string_view results;
    ASSERT_TRUE(remote::rpc::ReadReply(reply, 31, status, results)) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(Words(std::string(results)), c.words) << c.what;
  }
}

// A portmapper that keeps mappings as rpcbind does over version 2: SET fails when the program
// and version are mapped already, UNSET removes every protocol's mapping.
class FakePortmapper {
 public:
  // While false, answer returns nullopt before it looks at the message or records it, which stands
  // for a portmapper that cannot be reached.
  bool up = true;
  // Makes SET answer false even when the mapping is free, so a refusal can be told from a mapping
  // already taken.
  bool refuseSet = false;
  // Keyed by program, version and protocol, with the port as the value; tests write to it directly
  // to set up what was registered before.
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t> mappings;
  std::set<std::uint16_t> live;  // ports that accept connections
  // The procedure numbers in order of arrival, so a test can check what the client did not send as
  // well as what it did.
  std::vector<std::uint32_t> calls;

  // Joins a client to this object through two callbacks: one carries a call message to answer, the
  // other tells whether a port accepts connections. Both capture this, so the fake must outlive
  // the client, and changes to up, live or mappings take effect on a client made earlier.
  pm::Client client() {
    return pm::Client([this](const std::string& call) { return answer(call); },
                      [this](std::uint16_t port) { return live.count(port) != 0; });
  }

  // The port mapped for version 1 of the core channel over TCP, or nullopt when there is no
  // mapping. This differs from the wire, where port 0 says the same.
  std::optional<std::uint32_t> core() const {
    const auto found = mappings.find({remote::kVxi11CoreProgram, 1, 6});
    if (found == mappings.end()) return std::nullopt;
    return found->second;
  }

 private:
  // Plays the server's side of one exchange: it parses the call, changes mappings as the procedure
  // demands and returns an accepted reply with the caller's xid. The checks are EXPECTs because
  // gtest's ASSERT macros need a function that returns void.
  std::optional<std::string> answer(const std::string& message) {
    if (!up) return std::nullopt;
    remote::rpc::Call call;
    EXPECT_EQ(remote::rpc::ReadCall(message, call), remote::rpc::CallHeader::Call);
    EXPECT_EQ(call.program, pm::kProgram);
    EXPECT_EQ(call.version, 2u);
    calls.push_back(call.procedure);
    remote::xdr::Reader r(call.arguments);
    // Each initializer is finished before the next begins, so the words are read in wire order. As
    // arguments of a single function call the reads would have no fixed order.
    const std::uint32_t program = r.u32(), version = r.u32(), protocol = r.u32(), port = r.u32();
    EXPECT_TRUE(r.ok());
    std::string results;
    remote::xdr::Writer w(results);
    if (call.procedure == pm::kGetPort) {
      const auto found = mappings.find({program, version, protocol});
      w.u32(found == mappings.end() ? 0 : found->second);
    } else if (call.procedure == pm::kSet) {
      // SET does not overwrite. A client that wants to replace a stale mapping must therefore
      // remove it first, or its SET answers false and the old port stays.
      const bool taken = mappings.count({program, version, protocol}) != 0;
      if (!taken && !refuseSet) mappings[{program, version, protocol}] = port;
      w.boolean(!taken && !refuseSet);
    } else if (call.procedure == pm::kUnset) {
      bool any = false;
      // The port and protocol sent with UNSET are ignored, so it would also remove another
      // server's mapping of the same program and version. erase returns the next iterator, so it
      // is advanced in the loop body and not in the loop header.
      for (auto it = mappings.begin(); it != mappings.end();) {
        if (std::get<0>(it->first) == program && std::get<1>(it->first) == version) {
          it = mappings.erase(it);
          any = true;
        } else {
          ++it;
        }
      }
      w.boolean(any);
    }
    return remote::rpc::AcceptedReply(call.xid, Accept::Success, results);
  }
};

using Outcome = pm::Client::Outcome;

// What decides is whether the registered port accepts connections, not that a mapping exists. With
// 5555 mapped but dead, the mapping ends as 40123; with 5555 live, it stays and the result reports
// 5555 as the held port.
TEST(PortmapClient, RegistersReplacesStaleAndLeavesALiveOneAlone) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> before;  // the core channel's mapping before
    bool beforeLive;
    Outcome outcome;
    // Zero unless the outcome is Held.
    std::uint16_t held;
    std::optional<std::uint32_t> after;
  };
  const Case cases[] = {
      {"nothing registered", std::nullopt, false, Outcome::Registered, 0, kCore},
      {"left by a program that died", 5555, false, Outcome::Registered, 0, kCore},
      {"held by a live server", 5555, true, Outcome::Held, 5555, 5555},
      {"our own port, left from before", kCore, false, Outcome::Registered, 0, kCore},
  };
  for (const Case& c : cases) {
    // A fresh fake for each case keeps mappings and live ports from carrying over to the next.
    FakePortmapper portmapper;
    if (c.before) portmapper.mappings[{remote::kVxi11CoreProgram, 1, 6}] = *c.before;
    if (c.beforeLive) portmapper.live.insert(static_cast<std::uint16_t>(*c.before));
    const pm::Client::Result result = portmapper.client().registerCore(kCore);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(result.heldPort, c.held) << c.what;
    EXPECT_EQ(portmapper.core(), c.after) << c.what;
  }
}

// Tells two failures apart: no answer at all gives NoPortmapper, while an answered SET that says
// false gives Refused and leaves nothing mapped.
TEST(PortmapClient, NoPortmapperOrARefusalIsSaid) {
  FakePortmapper down;
  down.up = false;
  EXPECT_EQ(down.client().registerCore(kCore).outcome, Outcome::NoPortmapper);
  FakePortmapper refusing;
  refusing.refuseSet = true;
  EXPECT_EQ(refusing.client().registerCore(kCore).outcome, Outcome::Refused);
  EXPECT_EQ(refusing.core(), std::nullopt);
}

TEST(PortmapClient, UnregistersOnlyItsOwnMapping) {
  FakePortmapper portmapper;
  pm::Client client = portmapper.client();
  ASSERT_EQ(client.registerCore(kCore).outcome, Outcome::Registered);
  client.unregisterCore(kCore);
  EXPECT_EQ(portmapper.core(), std::nullopt);
  // Another server's registration (ours was replaced meanwhile) stays.
  portmapper.mappings[{remote::kVxi11CoreProgram, 1, 6}] = 6000;
  // Drops the calls made by the registration and the first removal, so that the list checked below
  // holds just those of the second removal.
  portmapper.calls.clear();
  client.unregisterCore(kCore);
  EXPECT_EQ(portmapper.core(), 6000u);
  // One GETPORT and no UNSET: the client sees port 6000 where it expected 40123 and stops. Since
  // UNSET does not look at the port, asking first is what protects the other server's mapping.
  EXPECT_EQ(portmapper.calls, std::vector<std::uint32_t>{pm::kGetPort});
  // A portmapper gone at the end costs nothing.
  portmapper.up = false;
  client.unregisterCore(6000);
}

}  // namespace
