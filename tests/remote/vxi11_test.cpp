// The VXI-11 server over listeners that the test drives as the peers, on a started window and
// the simulated board: links, writes and reads, the status byte, device clear, the lock shared
// with raw clients, and what malformed records, resets and many links cost.
#include "transports/vxi11/vxi11.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "instrument/session.h"
#include "tests/remote/remote_fixture.h"
#include "transports/raw/server.h"
#include "transports/vxi11/rpc.h"
#include "transports/vxi11/xdr.h"

namespace remote_test {
namespace {

using remote::rpc::Accept;
using testing::HasSubstr;
using testing::StartsWith;
using ui::ConnectionId;

// Procedures and flags as a client sends them.
enum : std::uint32_t {
  kAbort = 1,
  kCreateLink = 10,
  kWrite = 11,
  kRead = 12,
  kReadStb = 13,
  kTrigger = 14,
  kClear = 15,
  kRemote = 16,
  kLocal = 17,
  kLock = 18,
  kUnlock = 19,
  kEnableSrq = 20,
  kDocmd = 22,
  kDestroyLink = 23,
  kCreateIntrChan = 25,
  kDestroyIntrChan = 26,
};
constexpr std::uint32_t kWaitLock = 1;
constexpr std::uint32_t kEnd = 8;
constexpr std::uint32_t kTermChar = 128;
constexpr std::uint32_t kReqCnt = 1;
constexpr std::uint32_t kChr = 2;
constexpr std::uint32_t kEndReason = 4;

constexpr const char* kIdn = "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n";

std::string Xdr(std::initializer_list<std::uint32_t> values, std::string_view opaque = {},
                bool withOpaque = false) {
  std::string out;
  remote::xdr::Writer w(out);
  for (std::uint32_t v : values) w.u32(v);
  if (withOpaque) w.opaque(opaque);
  return out;
}
std::string CreateLinkArgs(std::string_view device, bool lock = false, std::uint32_t timeout = 0) {
  return Xdr({7, lock ? 1u : 0u, timeout}, device, true);
}
std::string WriteArgs(std::uint32_t lid, std::string_view data, std::uint32_t flags = kEnd,
                      std::uint32_t lockTimeout = 0) {
  return Xdr({lid, 1000, lockTimeout, flags}, data, true);
}
std::string ReadArgs(std::uint32_t lid, std::uint32_t size = 1024, std::uint32_t flags = 0,
                     char term = 0, std::uint32_t lockTimeout = 0) {
  return Xdr({lid, size, 1000, lockTimeout, flags, static_cast<unsigned char>(term)});
}
std::string GenericArgs(std::uint32_t lid, std::uint32_t flags = 0, std::uint32_t lockTimeout = 0) {
  return Xdr({lid, flags, lockTimeout, 1000});
}
std::string LockArgs(std::uint32_t lid, std::uint32_t flags = 0, std::uint32_t timeout = 0) {
  return Xdr({lid, flags, timeout});
}

struct Reply {
  std::uint32_t xid = 0;
  bool accepted = false;
  Accept status = Accept::SystemError;
  std::string results;
  // The results' 32-bit items in order.
  std::uint32_t item(std::size_t n) const {
    remote::xdr::Reader in(results);
    for (std::size_t i = 0; i < n; ++i) in.u32();
    return in.u32();
  }
  std::uint32_t error() const { return item(0); }
  // Device_ReadResp's data.
  std::string data() const {
    remote::xdr::Reader in(results);
    in.u32();
    in.u32();
    return std::string(in.opaque(1 << 24));
  }
};

class Vxi11Test : public unit::StartedConsoleTest {
 protected:
  void SetUp() override {
    StartedConsoleTest::SetUp();
    instrument_.emplace(window(), "SIM");
    server_ = std::make_unique<remote::Vxi11Server>(app_, *instrument_);
    server_->listen("127.0.0.1");
    ASSERT_EQ(app_.listeners.size(), 2u);
    abort_ = app_.listeners[0];
    core_ = app_.listeners[1];
  }
  support::FakeListener& core() { return *core_; }

  // Sends a call; its xid.
  std::uint32_t send(ConnectionId c, std::uint32_t procedure, const std::string& args,
                     std::uint32_t program = remote::kVxi11CoreProgram,
                     std::uint32_t version = remote::kVxi11Version,
                     support::FakeListener* to = nullptr) {
    const std::uint32_t xid = ++xid_;
    (to ? *to : core())
        .write(c, remote::rpc::Record(
                      remote::rpc::CallMessage(xid, program, version, procedure, args)));
    return xid;
  }
  // The replies the peer has got so far.
  std::vector<Reply> replies(ConnectionId c, support::FakeListener* from = nullptr) {
    const std::string bytes = (from ? *from : core()).read(c);
    remote::rpc::RecordReader reader(1 << 24);
    std::vector<Reply> out;
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const std::size_t left = reader.feed(rest);
      rest = rest.substr(rest.size() - left);
      std::string record;
      if (!reader.take(record)) break;
      Reply reply;
      reply.xid = remote::xdr::Reader(record).u32();
      std::string_view results;
      reply.accepted = remote::rpc::ReadReply(record, reply.xid, reply.status, results);
      reply.results = std::string(results);
      out.push_back(reply);
    }
    EXPECT_TRUE(rest.empty()) << "a reply cut off";
    return out;
  }
  // A call and its one reply once the loop is idle.
  Reply call(ConnectionId c, std::uint32_t procedure, const std::string& args,
             std::uint32_t program = remote::kVxi11CoreProgram,
             std::uint32_t version = remote::kVxi11Version) {
    const std::uint32_t xid = send(c, procedure, args, program, version);
    app_.runUntilIdle();
    const std::vector<Reply> got = replies(c);
    if (got.size() != 1) {
      ADD_FAILURE() << got.size() << " replies to procedure " << procedure;
      return {};
    }
    EXPECT_EQ(got[0].xid, xid);
    EXPECT_TRUE(got[0].accepted);
    return got[0];
  }
  std::uint32_t link(ConnectionId c) {
    const Reply r = call(c, kCreateLink, CreateLinkArgs("inst0"));
    EXPECT_EQ(r.error(), 0u);
    return r.item(1);
  }
  // Writes a message whole and reads its answer.
  std::string ask(ConnectionId c, std::uint32_t lid, const std::string& message) {
    EXPECT_EQ(call(c, kWrite, WriteArgs(lid, message)).error(), 0u) << message;
    const Reply r = call(c, kRead, ReadArgs(lid));
    EXPECT_EQ(r.error(), 0u) << message;
    return r.data();
  }
  std::uint8_t stb(ConnectionId c, std::uint32_t lid) {
    const Reply r = call(c, kReadStb, GenericArgs(lid));
    EXPECT_EQ(r.error(), 0u);
    return static_cast<std::uint8_t>(r.item(1));
  }

  std::optional<remote::Instrument> instrument_;
  std::unique_ptr<remote::Vxi11Server> server_;
  support::FakeListener* core_ = nullptr;
  support::FakeListener* abort_ = nullptr;
  std::uint32_t xid_ = 0x1000;
};

TEST_F(Vxi11Test, ListensOnTwoChannels) {
  EXPECT_EQ(server_->host(), "127.0.0.1");
  EXPECT_EQ(server_->corePort(), 40000);
  EXPECT_EQ(server_->abortPort(), 40000);
  app_.listenFailure = "Port 0 on 10.0.0.1 is not an address of this machine.";
  remote::Vxi11Server other(app_, *instrument_);
  EXPECT_THROW(other.listen("10.0.0.1"), std::runtime_error);
  EXPECT_EQ(other.corePort(), 0);
  EXPECT_EQ(other.abortPort(), 0);
}

TEST_F(Vxi11Test, CreateLinkServesInst0Only) {
  const ConnectionId c = core().connect();
  const Reply made = call(c, kCreateLink, CreateLinkArgs("inst0"));
  EXPECT_EQ(made.error(), 0u);
  EXPECT_NE(made.item(1), 0u);
  EXPECT_EQ(made.item(2), server_->abortPort());
  EXPECT_EQ(made.item(3), 16u * 1024);
  EXPECT_EQ(call(c, kCreateLink, CreateLinkArgs("INST0")).error(), 0u);  // names are caseless
  EXPECT_NE(call(c, kCreateLink, CreateLinkArgs("inst0")).item(1), made.item(1));
  for (const char* name : {"inst1", "", "gpib0,5", "inst0 "})
    EXPECT_EQ(call(c, kCreateLink, CreateLinkArgs(name)).error(), 3u) << name;
}

// On an idle server a write's lines run inside the event that brought it and the write is
// answered with it; where the loop does not let work run inside the event, in the next turn.
TEST_F(Vxi11Test, WriteRunsInItsEventOrALaterTurnAndReadAnswers) {
  for (const bool inEvent : {true, false}) {
    SCOPED_TRACE(inEvent ? "in the event" : "in a later turn");
    app_.turnsInEvents = inEvent;
    window().ResetLevels();
    recorder_.clear();
    const ConnectionId c = core().connect();
    const std::uint32_t lid = link(c);
    send(c, kWrite, WriteArgs(lid, "CHAN 0,(@13);CHAN? (@13)\n"));
    if (!inEvent) {
      EXPECT_TRUE(replies(c).empty());
      EXPECT_THAT(accesses(), testing::IsEmpty());
      app_.runUntilIdle();
    }
    EXPECT_EQ(app_.postedTasks(), 0u);
    const std::vector<Reply> written = replies(c);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].error(), 0u);
    EXPECT_EQ(written[0].item(1), 25u);  // every byte taken
    EXPECT_EQ(board_.bankOutputs(1), 0xDF);
    EXPECT_EQ(level(13), 0);
    core().hangUp(c);
  }
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "CHAN 0,(@13);CHAN? (@13)\n")).error(), 0u);
  const Reply read = call(c, kRead, ReadArgs(lid));
  EXPECT_EQ(read.error(), 0u);
  EXPECT_EQ(read.item(1), kEndReason);
  EXPECT_EQ(read.data(), "0\n");
  // Without a line end the message is one line; CR LF ends it as well.
  EXPECT_EQ(ask(c, lid, "*IDN?"), kIdn);
  EXPECT_EQ(ask(c, lid, "CHAN 1,(@13);CHAN? (@13)\r\n"), "1\n");
  EXPECT_EQ(board_.bankOutputs(1), 0xFF);
  EXPECT_EQ(level(13), 1);
}

// The message ends with the write that carries END; LF inside it ends lines as well.
TEST_F(Vxi11Test, MessageMayComeInSeveralWrites) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  const Reply first = call(c, kWrite, WriteArgs(lid, "CHAN 0,(@2", 0));
  EXPECT_EQ(first.error(), 0u);
  EXPECT_EQ(first.item(1), 10u);
  EXPECT_EQ(level(2), 1);  // nothing ran yet
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, ");CHAN? (@2)\nCH", 0)).error(), 0u);
  EXPECT_EQ(level(2), 1);
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "AN? (@2:3)")).error(), 0u);
  EXPECT_EQ(level(2), 0);
  EXPECT_EQ(call(c, kRead, ReadArgs(lid)).data(), "0\n");  // one answer per line
  EXPECT_EQ(call(c, kRead, ReadArgs(lid)).data(), "0,1\n");
  EXPECT_EQ(ask(c, lid, "SYST:ERR?"), "0,\"No error\"\n");
}

TEST_F(Vxi11Test, MessageOver64KiBIsDroppedWithInputBufferOverrun) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  // 64 KiB of commands is taken: a line as long as the longest raw line.
  std::string longest = "*OPC?";
  while (longest.size() < remote::kMaxLineLength) longest += ';';
  EXPECT_EQ(ask(c, lid, longest + "\n"), "1\n");
  const std::string chunk(16 * 1024, ';');
  for (int i = 0; i < 4; ++i) EXPECT_EQ(call(c, kWrite, WriteArgs(lid, chunk, 0)).error(), 0u);
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "CHAN 0,(@5)")).error(), 0u);
  EXPECT_EQ(level(5), 1);
  EXPECT_EQ(call(c, kRead, ReadArgs(lid)).error(), 15u);
  EXPECT_THAT(ask(c, lid, "SYST:ERR?"), StartsWith("-363,\"Input buffer overrun;"));
  EXPECT_EQ(ask(c, lid, "CHAN 0,(@5);CHAN? (@5)"), "0\n");  // the next message is served
}

TEST_F(Vxi11Test, ReadWithNothingWaitingTimesOutAtOnceAndQueues420) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  const Reply read = call(c, kRead, ReadArgs(lid));
  EXPECT_EQ(read.error(), 15u);
  EXPECT_EQ(read.data(), "");
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "CHAN 0,(@1)")).error(), 0u);  // no query: no answer
  EXPECT_EQ(call(c, kRead, ReadArgs(lid)).error(), 15u);
  EXPECT_EQ(ask(c, lid, "SYST:ERR?;SYST:ERR?;SYST:ERR?"),
            "-420,\"Query UNTERMINATED;a read with no answer waiting\";"
            "-420,\"Query UNTERMINATED;a read with no answer waiting\";0,\"No error\"\n");
  EXPECT_EQ(ask(c, lid, "*ESR?"), "132\n");  // power-on and the query error bit
}

// An answer longer than requestSize comes in parts; END marks the last; CHR a part that
// ended at the termination character the client set.
TEST_F(Vxi11Test, ReadsComeInPartsUpToRequestSize) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  ASSERT_EQ(
      call(c, kWrite, WriteArgs(lid, "CHAN 1,(@0:2);CHAN 0,(@1)\nCHAN? (@0:2)\n*IDN?")).error(),
      0u);
  struct Part {
    std::uint32_t size;
    std::uint32_t flags;
    char term;
    const char* data;
    std::uint32_t reason;
  } parts[] = {
      {2, kTermChar, ',', "1,", kChr | kReqCnt},
      {100, kTermChar, ',', "0,", kChr},
      {100, kTermChar, ',', "1\n", kEndReason},
      {8, 0, ',', "KARVEN,P", kReqCnt},  // the character counts only when set
      {8, kTermChar, '\n', "CI-DIO24", kReqCnt},
      {100, kTermChar, '\n', "D/H,SIM,1.1.0\n", kChr | kEndReason},
  };
  for (const Part& p : parts) {
    const Reply r = call(c, kRead, ReadArgs(lid, p.size, p.flags, p.term));
    EXPECT_EQ(r.error(), 0u) << p.data;
    EXPECT_EQ(r.data(), p.data);
    EXPECT_EQ(r.item(1), p.reason) << p.data;
  }
  EXPECT_EQ(call(c, kRead, ReadArgs(lid)).error(), 15u);
}

TEST_F(Vxi11Test, StatusByteShowsErrorsAndAnswersWaiting) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  EXPECT_EQ(stb(c, lid), 0);
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "FOO")).error(), 0u);
  EXPECT_EQ(stb(c, lid), remote::kErrorQueueSummary);
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "*CLS;*IDN?")).error(), 0u);
  EXPECT_EQ(stb(c, lid), remote::kMessageAvailable);
  EXPECT_EQ(call(c, kRead, ReadArgs(lid)).data(), kIdn);
  EXPECT_EQ(stb(c, lid), 0);
  // Each link has registers of its own.
  const std::uint32_t other = link(c);
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "FOO;*IDN?")).error(), 0u);
  EXPECT_EQ(stb(c, other), 0);
}

TEST_F(Vxi11Test, ClearDropsWaitingInputAndAnswersOnly) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "FOO\n*IDN?\n*OPC?")).error(), 0u);
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "CHAN 0,", 0)).error(), 0u);  // a message under way
  EXPECT_EQ(call(c, kClear, GenericArgs(lid)).error(), 0u);
  EXPECT_EQ(stb(c, lid), remote::kErrorQueueSummary);
  EXPECT_EQ(call(c, kRead, ReadArgs(lid)).error(), 15u);
  EXPECT_EQ(ask(c, lid, "*OPC?"), "1\n");           // not "CHAN 0,*OPC?"
  EXPECT_EQ(ask(c, lid, "SYST:ERR:COUN?"), "2\n");  // FOO's -113 and the read's -420
}

TEST_F(Vxi11Test, UnsupportedOperationsAnswer8AndRemoteLocalAreAccepted) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  struct Case {
    std::uint32_t procedure;
    std::string args;
    std::uint32_t error;
  } cases[] = {
      {kTrigger, GenericArgs(lid), 8},
      {kEnableSrq, Xdr({lid, 1}, "handle", true), 8},
      {kDocmd, Xdr({lid, 0, 1000, 0, 0x20000, 0, 0}, "", true), 8},
      {kCreateIntrChan, Xdr({0x7F000001, 1234, 0x0607B1, 1, 0}), 8},
      {kDestroyIntrChan, "", 8},
      {kRemote, GenericArgs(lid), 0},
      {kLocal, GenericArgs(lid), 0},
  };
  for (const Case& k : cases) {
    const Reply r = call(c, k.procedure, k.args);
    EXPECT_EQ(r.status, Accept::Success) << k.procedure;
    EXPECT_EQ(r.error(), k.error) << k.procedure;
  }
  EXPECT_EQ(ask(c, lid, "*OPC?"), "1\n");
}

// A link is only good on the connection that made it, and only until it is destroyed.
TEST_F(Vxi11Test, UnknownLinksAnswer4) {
  const ConnectionId c = core().connect();
  const ConnectionId other = core().connect();
  const std::uint32_t lid = link(c);
  const std::uint32_t gone = link(c);
  EXPECT_EQ(call(c, kDestroyLink, Xdr({gone})).error(), 0u);
  for (const std::uint32_t bad : {gone, lid + 100}) {
    for (const std::pair<std::uint32_t, std::string>& k :
         std::vector<std::pair<std::uint32_t, std::string>>{{kWrite, WriteArgs(bad, "*OPC?")},
                                                            {kRead, ReadArgs(bad)},
                                                            {kReadStb, GenericArgs(bad)},
                                                            {kClear, GenericArgs(bad)},
                                                            {kLock, LockArgs(bad)},
                                                            {kUnlock, Xdr({bad})},
                                                            {kDestroyLink, Xdr({bad})}})
      EXPECT_EQ(call(c, k.first, k.second).error(), 4u) << k.first << " on " << bad;
  }
  EXPECT_EQ(call(other, kWrite, WriteArgs(lid, "*OPC?")).error(), 4u);
  EXPECT_EQ(call(other, kDestroyLink, Xdr({lid})).error(), 4u);
  EXPECT_EQ(ask(c, lid, "*OPC?"), "1\n");
}

// --- The lock --------------------------------------------------------------------------------

class Vxi11LockTest : public Vxi11Test {
 protected:
  void SetUp() override {
    Vxi11Test::SetUp();
    c_ = core().connect();
    lid_ = link(c_);
    holder_ = core().connect();
    holderLink_ = link(holder_);
  }
  // The five operations that the lock holds off, with the wait flag or not.
  struct Operation {
    const char* name;
    std::uint32_t procedure;
    std::string (*args)(std::uint32_t lid, std::uint32_t flags, std::uint32_t timeout);
  };
  static std::vector<Operation> operations() {
    return {
        {"write", kWrite,
         [](std::uint32_t l, std::uint32_t f, std::uint32_t t) {
           return WriteArgs(l, "CHAN 0,(@7)", f | kEnd, t);
         }},
        {"read", kRead,
         [](std::uint32_t l, std::uint32_t f, std::uint32_t t) {
           return ReadArgs(l, 1024, f, 0, t);
         }},
        {"readstb", kReadStb,
         [](std::uint32_t l, std::uint32_t f, std::uint32_t t) { return GenericArgs(l, f, t); }},
        {"clear", kClear,
         [](std::uint32_t l, std::uint32_t f, std::uint32_t t) { return GenericArgs(l, f, t); }},
        {"lock", kLock,
         [](std::uint32_t l, std::uint32_t f, std::uint32_t t) { return LockArgs(l, f, t); }},
    };
  }
  ConnectionId c_ = 0;
  std::uint32_t lid_ = 0;
  ConnectionId holder_ = 0;
  std::uint32_t holderLink_ = 0;
};

TEST_F(Vxi11LockTest, LinkThatHoldsItShutsOutRawClientsAndOtherLinks) {
  EXPECT_EQ(call(holder_, kLock, LockArgs(holderLink_)).error(), 0u);
  EXPECT_EQ(call(holder_, kLock, LockArgs(holderLink_)).error(), 0u);  // held already
  remote::Session raw(*instrument_, "127.0.0.1:6000");
  std::string answer;
  raw.execute("CHAN 0,(@7);SYST:LOCK:OWN?;SYST:LOCK:REQ?", answer);
  EXPECT_EQ(answer, "VXI-11 link " + std::to_string(holderLink_) + " from 127.0.0.1:50002;0\n");
  EXPECT_THAT(raw.errors().next(),
              StartsWith("-203,\"Command protected;the instrument is locked by VXI-11 link"));
  EXPECT_EQ(level(7), 1);
  EXPECT_EQ(call(c_, kWrite, WriteArgs(lid_, "CHAN 0,(@7)")).error(), 11u);
  EXPECT_EQ(call(c_, kUnlock, Xdr({lid_})).error(), 12u);
  EXPECT_EQ(level(7), 1);
  // The holder itself sets, and its writes reach the board.
  EXPECT_EQ(ask(holder_, holderLink_, "CHAN 0,(@7);CHAN? (@7)"), "0\n");
  EXPECT_EQ(board_.bankOutputs(0), 0x7F);
  EXPECT_EQ(call(holder_, kUnlock, Xdr({holderLink_})).error(), 0u);
  EXPECT_EQ(call(holder_, kUnlock, Xdr({holderLink_})).error(), 12u);
  EXPECT_EQ(call(c_, kWrite, WriteArgs(lid_, "CHAN 1,(@7)")).error(), 0u);
  EXPECT_EQ(level(7), 1);
}

// For each of the five operations, with another link or a raw client holding the lock: without
// the wait flag error 11 at once; with it nothing until lock_timeout, then 11; carried out as
// soon as the lock comes free within lock_timeout.
TEST_F(Vxi11LockTest, OperationsWaitForTheLockOrAnswer11) {
  remote::Session raw(*instrument_, "127.0.0.1:6000");
  for (const bool rawHolds : {false, true}) {
    const auto take = [&] {
      if (rawHolds) {
        std::string answer;
        raw.execute("SYST:LOCK:REQ?", answer);
        ASSERT_EQ(answer, "1\n");
      } else {
        ASSERT_EQ(call(holder_, kLock, LockArgs(holderLink_)).error(), 0u);
      }
    };
    const auto give = [&] {
      if (rawHolds) {
        std::string answer;
        raw.execute("SYST:LOCK:REL", answer);
      } else {
        // The holder's connection is served while the other waits.
        send(holder_, kUnlock, Xdr({holderLink_}));
        app_.runUntilIdle();
        ASSERT_EQ(replies(holder_).at(0).error(), 0u);
      }
    };
    for (const Operation& op : operations()) {
      SCOPED_TRACE(std::string(op.name) + (rawHolds ? ", raw client holds" : ", link holds"));
      take();
      EXPECT_EQ(call(c_, op.procedure, op.args(lid_, 0, 500)).error(), 11u);
      EXPECT_EQ(call(c_, op.procedure, op.args(lid_, kWaitLock, 0)).error(), 11u);

      send(c_, op.procedure, op.args(lid_, kWaitLock, 50));
      app_.runUntilIdle();
      app_.advance(49);
      EXPECT_TRUE(replies(c_).empty());
      app_.advance(1);
      std::vector<Reply> got = replies(c_);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].error(), 11u);

      send(c_, op.procedure, op.args(lid_, kWaitLock, 1000));
      app_.runUntilIdle();
      app_.advance(30);
      EXPECT_TRUE(replies(c_).empty());
      give();
      app_.advance(10);
      got = replies(c_);
      ASSERT_EQ(got.size(), 1u);
      // A read has nothing to answer; the lock taken must be given back for the next round.
      EXPECT_EQ(got[0].error(), op.procedure == kRead ? 15u : 0u);
      if (op.procedure == kLock) {
        EXPECT_EQ(call(c_, kUnlock, Xdr({lid_})).error(), 0u);
      }
      EXPECT_FALSE(instrument_->lock().held());
      EXPECT_EQ(app_.pendingTimers(), 0u);
    }
  }
  EXPECT_EQ(level(7), 0);  // the writes that went through
  EXPECT_THAT(app_.errorBoxes, testing::IsEmpty());
}

TEST_F(Vxi11LockTest, DestroyLinkAlwaysWorksAndCreateLinkCanWaitForTheLock) {
  ASSERT_EQ(call(holder_, kLock, LockArgs(holderLink_)).error(), 0u);
  EXPECT_EQ(call(c_, kDestroyLink, Xdr({lid_})).error(), 0u);
  EXPECT_EQ(call(c_, kCreateLink, CreateLinkArgs("inst0", true, 0)).error(), 11u);
  send(c_, kCreateLink, CreateLinkArgs("inst0", true, 100));
  app_.runUntilIdle();
  app_.advance(100);
  std::vector<Reply> got = replies(c_);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].error(), 11u);
  EXPECT_EQ(got[0].item(1), 0u);
  // With the lock free within the timeout, the new link holds it.
  send(c_, kCreateLink, CreateLinkArgs("inst0", true, 100));
  app_.runUntilIdle();
  app_.advance(20);
  EXPECT_EQ(call(holder_, kDestroyLink, Xdr({holderLink_})).error(), 0u);  // the lock ends
  app_.advance(10);
  got = replies(c_);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].error(), 0u);
  EXPECT_EQ(instrument_->lock().description(),
            "VXI-11 link " + std::to_string(got[0].item(1)) + " from 127.0.0.1:50001");
}

// However the link ends, its lock ends with it.
TEST_F(Vxi11LockTest, LockEndsWithItsLink) {
  using End = std::function<void(ConnectionId, std::uint32_t)>;
  const std::pair<const char*, End> ends[] = {
      {"destroy_link",
       [&](ConnectionId c, std::uint32_t lid) {
         EXPECT_EQ(call(c, kDestroyLink, Xdr({lid})).error(), 0u);
       }},
      {"reset", [&](ConnectionId c, std::uint32_t) { core().hangUp(c); }},
      {"reset mid-record",
       [&](ConnectionId c, std::uint32_t lid) {
         const std::string record = remote::rpc::Record(remote::rpc::CallMessage(
             1, remote::kVxi11CoreProgram, 1, kWrite, WriteArgs(lid, "*OPC?")));
         core().write(c, record.substr(0, 10));
         core().hangUp(c);
       }},
      {"end of sending",
       [&](ConnectionId c, std::uint32_t) {
         core().endSending(c);
         EXPECT_TRUE(core().finished(c));  // everything it sent was answered
       }},
      {"record past the bound",
       [&](ConnectionId c, std::uint32_t) {
         core().write(c, Xdr({0x80000000u | (1u << 20)}));
         EXPECT_FALSE(core().open(c));
       }},
      {"not a call",
       [&](ConnectionId c, std::uint32_t) {
         core().write(c, remote::rpc::Record("ab"));
         EXPECT_FALSE(core().open(c));
       }},
  };
  for (const auto& [how, end] : ends) {
    SCOPED_TRACE(how);
    const ConnectionId c = core().connect();
    const std::uint32_t lid = link(c);
    ASSERT_EQ(call(c, kLock, LockArgs(lid)).error(), 0u);
    ASSERT_TRUE(instrument_->lock().held());
    end(c, lid);
    app_.runUntilIdle();
    EXPECT_FALSE(instrument_->lock().held());
    EXPECT_EQ(call(c_, kLock, LockArgs(lid_)).error(), 0u);
    EXPECT_EQ(call(c_, kUnlock, Xdr({lid_})).error(), 0u);
  }
}

// A link waiting for the lock is let go by device_abort on the abort channel: error 23.
TEST_F(Vxi11LockTest, AbortEndsAWaitForTheLock) {
  const ConnectionId a = abort_->connect();
  const auto abortCall = [&](std::uint32_t lid) {
    const std::uint32_t xid = send(a, kAbort, Xdr({lid}), remote::kVxi11AbortProgram, 1, abort_);
    app_.runUntilIdle();
    const std::vector<Reply> got = replies(a, abort_);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(got.at(0).xid, xid);
    return got.at(0).error();
  };
  EXPECT_EQ(abortCall(lid_), 0u);  // nothing under way: done
  EXPECT_EQ(abortCall(lid_ + 100), 4u);
  ASSERT_EQ(call(holder_, kLock, LockArgs(holderLink_)).error(), 0u);
  send(c_, kWrite, WriteArgs(lid_, "CHAN 0,(@7)", kEnd | kWaitLock, 60000));
  app_.runUntilIdle();
  app_.advance(20);
  EXPECT_TRUE(replies(c_).empty());
  EXPECT_EQ(abortCall(lid_), 0u);
  std::vector<Reply> got = replies(c_);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].error(), 23u);
  app_.advance(100);
  EXPECT_TRUE(replies(c_).empty());  // the wait's timer answers nothing more
  EXPECT_EQ(level(7), 1);
  EXPECT_EQ(call(c_, kReadStb, GenericArgs(lid_)).error(), 11u);
  // The abort channel speaks its own program only.
  send(a, kCreateLink, CreateLinkArgs("inst0"), remote::kVxi11AbortProgram, 1, abort_);
  app_.runUntilIdle();
  got = replies(a, abort_);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, Accept::ProcedureUnavailable);
}

// A raw server on the same instrument: its clients and the links share the one lock.
TEST_F(Vxi11LockTest, RawServerSharesTheInstrument) {
  remote::Server raw(app_, *instrument_);
  raw.listen("127.0.0.1", 0);
  support::FakeListener& rawPeers = *app_.listener;
  const ConnectionId r = rawPeers.connect();
  rawPeers.write(r, "SYST:LOCK:REQ?\n");
  app_.runUntilIdle();
  EXPECT_EQ(rawPeers.read(r), "1\n");
  EXPECT_EQ(call(c_, kLock, LockArgs(lid_)).error(), 11u);
  EXPECT_EQ(call(c_, kWrite, WriteArgs(lid_, "CHAN 0,(@7)")).error(), 11u);
  rawPeers.hangUp(r);  // the raw client's lock ends with it
  app_.runUntilIdle();
  EXPECT_EQ(call(c_, kLock, LockArgs(lid_)).error(), 0u);
  const ConnectionId r2 = rawPeers.connect();
  rawPeers.write(r2, "CHAN 0,(@7);SYST:LOCK:OWN?;SYST:ERR?\n");
  app_.runUntilIdle();
  EXPECT_THAT(rawPeers.read(r2),
              StartsWith("VXI-11 link " + std::to_string(lid_) + " from 127.0.0.1:50001;-203,"));
  EXPECT_EQ(level(7), 1);
}

// --- The RPC layer and what a peer may send -----------------------------------------------------

// While a link's scan runs, its write of INIT;*OPC? is answered once the scan has ended; the
// other links are served meanwhile, their changes refused with -221 naming the scan.
TEST_F(Vxi11Test, AScanHoldsOnlyItsOwnLinksWrite) {
  const ConnectionId owner = core().connect();
  const std::uint32_t ownerLink = link(owner);
  const ConnectionId other = core().connect();
  const std::uint32_t otherLink = link(other);
  const std::uint32_t xid =
      send(owner, kWrite, WriteArgs(ownerLink, "ROUT:SCAN (@5,6);INIT;*OPC?\n"));
  app_.runUntilIdle();
  EXPECT_TRUE(replies(owner).empty());
  EXPECT_TRUE(instrument_->scan().running());
  EXPECT_THAT(ask(other, otherLink, "CHAN 0,(@9);SYST:ERR?;STAT:OPER:COND?"),
              testing::StartsWith("-221,\"Settings conflict;the scan of "));
  EXPECT_EQ(level(9), 1);
  EXPECT_EQ(ask(other, otherLink, "*OPC?"), "1\n");
  app_.advance(15);
  EXPECT_TRUE(replies(owner).empty());
  app_.advance(10);
  const std::vector<Reply> written = replies(owner);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].xid, xid);
  EXPECT_EQ(written[0].error(), 0u);
  EXPECT_EQ(call(owner, kRead, ReadArgs(ownerLink)).data(), "1\n");
  EXPECT_FALSE(instrument_->scan().running());
}

// A write held for a scan that never ends by itself is let go by device_abort: error 23, the
// rest of its message given up; the scan goes on until the link's ABORt.
TEST_F(Vxi11Test, AbortLetsGoOfAWriteHeldForItsScan) {
  const ConnectionId owner = core().connect();
  const std::uint32_t ownerLink = link(owner);
  send(owner, kWrite,
       WriteArgs(ownerLink, "ROUT:SCAN (@5,6);TRIG:COUN INF;INIT;*OPC?\nCHAN 0,(@9)\n"));
  app_.runUntilIdle();
  app_.advance(100);
  EXPECT_TRUE(replies(owner).empty());
  const ConnectionId a = abort_->connect();
  const std::uint32_t xid =
      send(a, kAbort, Xdr({ownerLink}), remote::kVxi11AbortProgram, 1, abort_);
  app_.runUntilIdle();
  const std::vector<Reply> aborted = replies(a, abort_);
  ASSERT_EQ(aborted.size(), 1u);
  EXPECT_EQ(aborted[0].xid, xid);
  EXPECT_EQ(aborted[0].error(), 0u);
  const std::vector<Reply> written = replies(owner);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].error(), 23u);
  EXPECT_TRUE(instrument_->scan().running());
  app_.advance(100);
  EXPECT_TRUE(replies(owner).empty());  // the scan's later end answers nothing more
  EXPECT_EQ(ask(owner, ownerLink, "STAT:OPER:COND?;ABOR;*OPC?;STAT:OPER:COND?;SYST:ERR?"),
            "16;1;0;0,\"No error\"\n");
  EXPECT_FALSE(instrument_->scan().running());
  EXPECT_EQ(level(9), 1);  // the line after the held one never ran
  for (int channel : {5, 6}) EXPECT_EQ(level(channel), 1) << channel;
}

// The link that started a scan goes with its connection: nobody but the operator could end the
// scan any more, so it ends.
TEST_F(Vxi11Test, AScanEndsWithItsLinksConnection) {
  const ConnectionId owner = core().connect();
  const std::uint32_t ownerLink = link(owner);
  send(owner, kWrite, WriteArgs(ownerLink, "ROUT:SCAN (@5,6);TRIG:COUN INF;INIT;*OPC?\n"));
  app_.runUntilIdle();
  app_.advance(5);
  EXPECT_TRUE(instrument_->scan().running());
  core().hangUp(owner);
  app_.runUntilIdle();
  EXPECT_FALSE(instrument_->scan().running());
  for (int channel : {5, 6}) EXPECT_EQ(level(channel), 1) << channel;
  EXPECT_EQ(board_.bankOutputs(0), 0xFF);
}

TEST_F(Vxi11Test, RpcErrorsAreAnsweredAndTheConnectionGoesOn) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  struct Case {
    const char* what;
    std::uint32_t program;
    std::uint32_t version;
    std::uint32_t procedure;
    std::string args;
    Accept status;
  } cases[] = {
      {"null procedure", remote::kVxi11CoreProgram, 1, 0, "", Accept::Success},
      {"unknown procedure", remote::kVxi11CoreProgram, 1, 99, "", Accept::ProcedureUnavailable},
      {"abort procedure on the core channel", remote::kVxi11CoreProgram, 1, kAbort, Xdr({lid}),
       Accept::ProcedureUnavailable},
      {"wrong program", 100000, 2, 3, "", Accept::ProgramUnavailable},
      {"abort program on the core channel", remote::kVxi11AbortProgram, 1, kAbort, Xdr({lid}),
       Accept::ProgramUnavailable},
      {"wrong version", remote::kVxi11CoreProgram, 2, kCreateLink, CreateLinkArgs("inst0"),
       Accept::ProgramMismatch},
      {"truncated create_link", remote::kVxi11CoreProgram, 1, kCreateLink, Xdr({7, 0, 0}),
       Accept::GarbageArguments},
      {"device name past the end", remote::kVxi11CoreProgram, 1, kCreateLink,
       Xdr({7, 0, 0, 100}) + "inst0", Accept::GarbageArguments},
      {"lockDevice not a boolean", remote::kVxi11CoreProgram, 1, kCreateLink,
       Xdr({7, 2, 0}, "inst0", true), Accept::GarbageArguments},
      {"truncated write", remote::kVxi11CoreProgram, 1, kWrite,
       Xdr({lid, 0, 0, kEnd, 50}) + "*IDN?", Accept::GarbageArguments},
      {"truncated read", remote::kVxi11CoreProgram, 1, kRead, Xdr({lid, 100}),
       Accept::GarbageArguments},
      {"truncated readstb", remote::kVxi11CoreProgram, 1, kReadStb, Xdr({lid, 0}),
       Accept::GarbageArguments},
      {"truncated lock", remote::kVxi11CoreProgram, 1, kLock, Xdr({lid}), Accept::GarbageArguments},
      {"no arguments to unlock", remote::kVxi11CoreProgram, 1, kUnlock, "",
       Accept::GarbageArguments},
      {"no arguments to destroy_link", remote::kVxi11CoreProgram, 1, kDestroyLink, "",
       Accept::GarbageArguments},
  };
  for (const Case& k : cases) {
    const Reply r = call(c, k.procedure, k.args, k.program, k.version);
    EXPECT_EQ(r.status, k.status) << k.what;
    if (k.status == Accept::Success) {
      EXPECT_EQ(r.results, "") << k.what;
    }
    if (k.status == Accept::ProgramMismatch) {
      EXPECT_EQ(r.results, Xdr({1, 1})) << k.what;
    }
  }
  // Another RPC version is denied; a reply from the peer is ignored.
  core().write(c, remote::rpc::Record(Xdr({77, 0, 3, remote::kVxi11CoreProgram, 1, 0})));
  core().write(c, remote::rpc::Record(Xdr({78, 1, 0, 0})));
  app_.runUntilIdle();
  const std::vector<Reply> got = replies(c);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].xid, 77u);
  EXPECT_FALSE(got[0].accepted);
  EXPECT_EQ(ask(c, lid, "*IDN?"), kIdn);
  EXPECT_EQ(ask(c, lid, "SYST:ERR?"), "0,\"No error\"\n");
}

// Malformed records cost only their own connection.
TEST_F(Vxi11Test, MalformedRecordsCloseOnlyTheirConnection) {
  const ConnectionId good = core().connect();
  const std::uint32_t lid = link(good);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"one fragment past the bound", Xdr({0x80000000u | (64 * 1024 + 1025)})},
      {"fragments adding up past the bound",
       Xdr({40 * 1024}) + std::string(40 * 1024, '\0') + Xdr({0x80000000u | (30 * 1024)})},
      {"length near 2^31", Xdr({0xFFFFFFFFu})},
      {"a call header cut short", remote::rpc::Record(Xdr({5, 0, 2, remote::kVxi11CoreProgram}))},
      {"credentials past the bound",
       remote::rpc::Record(Xdr({5, 0, 2, remote::kVxi11CoreProgram, 1, 0, 1, 500}) +
                           std::string(500, 'x'))},
  };
  for (const Case& k : cases) {
    const ConnectionId bad = core().connect();
    const std::uint32_t badLink = link(bad);
    EXPECT_EQ(call(bad, kWrite, WriteArgs(badLink, "*IDN?")).error(), 0u);
    core().write(bad, k.bytes);
    app_.runUntilIdle();
    EXPECT_FALSE(core().open(bad)) << k.what;
    EXPECT_TRUE(core().open(good)) << k.what;
    EXPECT_EQ(ask(good, lid, "*OPC?"), "1\n") << k.what;
  }
  // Every bad connection's link went with it: sixteen links fit again.
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(call(good, kCreateLink, CreateLinkArgs("inst0")).error(), 0u);
  EXPECT_THAT(app_.errorBoxes, testing::IsEmpty());
}

// Records split anywhere, several in one delivery, and a record of several fragments.
TEST_F(Vxi11Test, RecordsAreReassembledAndTakenInOrder) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  std::string stream;
  for (const char* message : {"CHAN 0,(@3)", "CHAN? (@3)", "*IDN?"})
    stream += remote::rpc::Record(
        remote::rpc::CallMessage(static_cast<std::uint32_t>(stream.size()),
                                 remote::kVxi11CoreProgram, 1, kWrite, WriteArgs(lid, message)));
  const std::string read =
      remote::rpc::CallMessage(999, remote::kVxi11CoreProgram, 1, kRead, ReadArgs(lid));
  stream += Xdr({10}) + read.substr(0, 10) +
            Xdr({0x80000000u | static_cast<std::uint32_t>(read.size() - 10)}) + read.substr(10);
  for (std::size_t at = 0; at < stream.size(); at += 7) core().write(c, stream.substr(at, 7));
  app_.runUntilIdle();
  const std::vector<Reply> got = replies(c);
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].error(), 0u);
  EXPECT_EQ(got[3].xid, 999u);
  EXPECT_EQ(got[3].data(), "0\n");  // the first answer waiting
  EXPECT_EQ(call(c, kRead, ReadArgs(lid)).data(), kIdn);
  EXPECT_EQ(level(3), 0);
}

// While a call is under way its connection reads nothing more; the rest waits in the system.
TEST_F(Vxi11Test, ReadingPausesWhileACallIsUnderWay) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  std::string writes;
  for (int i = 0; i < 50; ++i)
    writes += remote::rpc::Record(remote::rpc::CallMessage(
        i, remote::kVxi11CoreProgram, 1, kWrite, WriteArgs(lid, "CHAN 0,(@4);CHAN 1,(@4)")));
  core().write(c, writes);
  EXPECT_FALSE(core().reading(c));
  // The first write ran in the event; the second waits for its turn, and the rest behind it.
  std::vector<Reply> got = replies(c);
  EXPECT_EQ(got.size(), 1u);
  app_.runUntilIdle();
  EXPECT_TRUE(core().reading(c));
  EXPECT_EQ(core().held(c), 0u);
  for (const Reply& reply : replies(c)) got.push_back(reply);
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i].xid, static_cast<std::uint32_t>(i));
}

// A reset while a write's lines wait to run, and mid-record: nothing is sent to it, the others
// are served.
TEST_F(Vxi11Test, ResetCostsOnlyItsConnection) {
  const ConnectionId good = core().connect();
  const std::uint32_t lid = link(good);
  const ConnectionId c = core().connect();
  const std::uint32_t gone = link(c);
  send(c, kWrite, WriteArgs(gone, "CHAN 0,(@1);*IDN?"));
  core().hangUp(c);
  app_.runUntilIdle();
  const ConnectionId d = core().connect();
  const std::uint32_t dl = link(d);
  const std::string record = remote::rpc::Record(
      remote::rpc::CallMessage(1, remote::kVxi11CoreProgram, 1, kWrite, WriteArgs(dl, "*IDN?")));
  core().write(d, record.substr(0, record.size() / 2));
  core().hangUp(d);
  // The reply to a write finds its connection reset inside the send.
  const ConnectionId e = core().connect();
  const std::uint32_t el = link(e);
  send(e, kWrite, WriteArgs(el, "*OPC?"));
  core().resetInsideNextSend(e);
  app_.runUntilIdle();
  EXPECT_FALSE(core().open(e));
  EXPECT_EQ(ask(good, lid, "*IDN?"), kIdn);
  EXPECT_THAT(app_.errorBoxes, testing::IsEmpty());
}

// Answers wait to be read up to 1 MiB: a message's answers past it are lost with -223. A peer
// that leaves more than 1 MiB of replies unread is dropped.
TEST_F(Vxi11Test, AnswersWaitingAreBoundedAndAPeerThatNeverReadsIsDropped) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "CHAN? (@0:191);";  // 768 000 bytes of answers
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, big)).error(), 0u);
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, big)).error(), 0u);
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "*OPC?")).error(), 0u);
  EXPECT_EQ(call(c, kRead, ReadArgs(lid, 1 << 24)).data().size(), 768000u);
  EXPECT_EQ(call(c, kRead, ReadArgs(lid)).data(), "1\n");
  EXPECT_THAT(ask(c, lid, "SYST:ERR?"), StartsWith("-223,\"Too much data;"));
  // Now it stops reading its replies.
  for (int i = 0; i < 2; ++i) {
    send(c, kWrite, WriteArgs(lid, big));
    send(c, kRead, ReadArgs(lid, 1 << 24));
  }
  send(c, kWrite, WriteArgs(lid, "*OPC?"));
  app_.runUntilIdle();
  EXPECT_FALSE(core().open(c));
  const std::vector<Reply> got = replies(c);  // the replies that went out before
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].data().size(), 768000u);
  EXPECT_EQ(got[3].data().size(), 768000u);
}

// Sixteen links at once, each its own session, served together; a seventeenth is refused with
// error 9, and a link destroyed makes room.
TEST_F(Vxi11Test, SixteenLinksAtOnce) {
  std::vector<std::pair<ConnectionId, std::uint32_t>> links;
  for (int i = 0; i < 16; ++i) {
    const ConnectionId c = core().connect();
    links.emplace_back(c, link(c));
  }
  for (int i = 0; i < 16; ++i) {
    const std::string message = "CHAN " + std::to_string(i % 2) + ",(@" + std::to_string(100 + i) +
                                ");CHAN? (@" + std::to_string(100 + i) + ")" +
                                (i == 5 ? ";FOO" : "");
    send(links[i].first, kWrite, WriteArgs(links[i].second, message));
  }
  app_.runUntilIdle();
  for (int i = 0; i < 16; ++i) {
    const std::vector<Reply> got = replies(links[i].first);
    ASSERT_EQ(got.size(), 1u) << i;
    EXPECT_EQ(got[0].error(), 0u) << i;
    EXPECT_EQ(call(links[i].first, kRead, ReadArgs(links[i].second)).data(),
              std::to_string(i % 2) + "\n");
    EXPECT_EQ(stb(links[i].first, links[i].second), i == 5 ? remote::kErrorQueueSummary : 0) << i;
    EXPECT_EQ(level(100 + i), i % 2);
    EXPECT_EQ(board_.output(100 + i), i % 2 == 1);
  }
  const Reply refused = call(links[3].first, kCreateLink, CreateLinkArgs("inst0"));
  EXPECT_EQ(refused.error(), 9u);
  EXPECT_EQ(refused.item(1), 0u);
  // A seventeenth connection is closed at once.
  EXPECT_FALSE(core().open(core().connect()));
  EXPECT_EQ(call(links[3].first, kDestroyLink, Xdr({links[3].second})).error(), 0u);
  EXPECT_EQ(call(links[3].first, kCreateLink, CreateLinkArgs("inst0")).error(), 0u);
}

// A message of many commands runs over several turns, as a raw line does; its write is
// answered once it is done, and another link's message runs after it.
TEST_F(Vxi11Test, LongMessageIsSpreadOverTurns) {
  const ConnectionId a = core().connect();
  const std::uint32_t la = link(a);
  const ConnectionId b = core().connect();
  const std::uint32_t lb = link(b);
  std::string message;
  const int commands = 100;
  for (int i = 0; i < commands; ++i) message += "CHAN " + std::to_string(i % 2) + ",(@1);";
  message += "*OPC?";
  send(a, kWrite, WriteArgs(la, message));
  send(b, kWrite, WriteArgs(lb, "CHAN 0,(@9)"));
  std::size_t turns = 0;
  std::size_t before = BanksWritten(accesses(), base_).size();  // a's first batch, in its event
  EXPECT_LE(before, remote::kCommandsPerTurn);
  while (app_.postedTasks() > 0) {
    app_.runTurn();
    ++turns;
    const std::size_t now = BanksWritten(accesses(), base_).size();
    EXPECT_LE(now - before, remote::kCommandsPerTurn);
    before = now;
    if (now < static_cast<std::size_t>(commands)) {
      EXPECT_TRUE(replies(a).empty()) << turns;
      EXPECT_EQ(level(9), 1) << turns;
    }
  }
  EXPECT_GE(turns + 1, 4u);  // the first in its event
  EXPECT_EQ(replies(a).size(), 1u);
  EXPECT_EQ(replies(b).size(), 1u);
  EXPECT_EQ(level(9), 0);
  EXPECT_EQ(call(a, kRead, ReadArgs(la)).data(), "1\n");
}

// VXI-11 messages are read with the same current path as raw lines, over the turns a long one
// is spread over, and a header found neither way names the one before it.
TEST_F(Vxi11Test, MessagesFollowTheHeaderPath) {
  const ConnectionId c = core().connect();
  const std::uint32_t lid = link(c);
  const std::size_t commands = 3 * remote::kCommandsPerTurn;
  std::string message = "STAT:OPER:ENAB 1;NTR 2";
  for (std::size_t i = 2; i < commands; ++i) message += ";PTR " + std::to_string(i);
  EXPECT_EQ(ask(c, lid, message + ";ENAB?;PTR?;NTR?"),
            "1;" + std::to_string(commands - 1) + ";2\n");
  EXPECT_EQ(ask(c, lid, "CHAN:LEV 0,(@4);LEV? (@4);*RST;LEV? (@4);:BANK? (@0)"), "0;1;255\n");
  EXPECT_EQ(call(c, kWrite, WriteArgs(lid, "STAT:OPER:ENAB 1;QUES:ENAB 2")).error(), 0u);
  EXPECT_EQ(ask(c, lid, "SYST:ERR?"),
            "-113,\"Undefined header;'QUES:ENAB' after 'STAT:OPER:ENAB'\"\n");
}

}  // namespace
}  // namespace remote_test
