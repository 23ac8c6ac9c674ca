// The server over a listener that the test drives as the peers, on a started window and the
// simulated board: lines run in bounded turns, the first inside the event that brought them
// when the server is idle and the loop lets it, every further one in later turns of the loop,
// in arrival order; clients beyond the limit, clients that stop reading, closed and half-closed
// clients and floods of input are held off without costing anyone else.
#include "transports/raw/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/remote/remote_fixture.h"

namespace remote_test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
using ui::ConnectionId;

class ServerTest : public unit::StartedConsoleTest {
 protected:
  void SetUp() override {
    StartedConsoleTest::SetUp();
    server_ = std::make_unique<remote::Server>(app_, window(), "SIM");
    server_->listen("127.0.0.1", 0);
    ASSERT_NE(app_.listener, nullptr);
  }
  support::FakeListener& peers() { return *app_.listener; }
  std::vector<int> banksWritten() const { return BanksWritten(accesses(), base_); }

  std::unique_ptr<remote::Server> server_;
};

TEST_F(ServerTest, AddressIsTheListenersAndFailuresReachTheCaller) {
  EXPECT_EQ(server_->address(), "127.0.0.1:40000");
  app_.listenFailure = "Port 5025 on 127.0.0.1 is in use.";
  remote::Server other(app_, window(), "SIM");
  try {
    other.listen("127.0.0.1", 5025);
    ADD_FAILURE() << "listen went through";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Port 5025 on 127.0.0.1 is in use.");
  }
  EXPECT_EQ(other.address(), "");
}

// On an idle server a delivery's lines run inside the event that brought them, and their
// answers leave with it in one write: a lone query costs one wake-up of the loop. Where the
// loop does not let work run inside the event, they run in the next turn, the same way.
TEST_F(ServerTest, LinesOnAnIdleServerRunInTheirOwnEvent) {
  for (const bool inEvent : {true, false}) {
    SCOPED_TRACE(inEvent ? "in the event" : "in a later turn");
    app_.turnsInEvents = inEvent;
    window().ResetLevels();
    recorder_.clear();
    const ConnectionId client = peers().connect();
    peers().write(client, "CHAN 0,(@13);CHAN? (@13)\n*IDN?\n");
    EXPECT_EQ(app_.postedTasks(), inEvent ? 0u : 1u);
    if (!inEvent) {
      EXPECT_THAT(accesses(), IsEmpty());
      EXPECT_EQ(peers().read(client), "");
      EXPECT_EQ(app_.runTurn(), 1u);
    }
    EXPECT_EQ(peers().sends(client), 1);
    EXPECT_EQ(peers().read(client), "0\nKARVEN,PCI-DIO24D/H,SIM,1.1.0\n");
    EXPECT_EQ(board_.bankOutputs(1), 0xDF);
    EXPECT_EQ(level(13), 0);
    EXPECT_EQ(app_.postedTasks(), 0u);
    peers().hangUp(client);
  }
}

// Within one turn of the loop only the first delivery runs in its event: every further one,
// of the same client or another, waits for a posted turn, so the operator's waiting input is
// served between two turns; in the next turn of the loop an idle server runs at once again.
TEST_F(ServerTest, OneTurnInAnEventPerTurnOfTheLoop) {
  const ConnectionId a = peers().connect();
  const ConnectionId b = peers().connect();
  peers().write(a, "*OPC?\n");
  peers().write(b, "*OPC?\n");
  peers().write(a, "CHAN? (@1)\n");
  EXPECT_EQ(peers().read(a), "1\n");
  EXPECT_EQ(peers().read(b), "");
  EXPECT_EQ(app_.postedTasks(), 1u);
  EXPECT_EQ(app_.runTurn(), 1u);
  EXPECT_EQ(peers().read(a), "1\n");
  EXPECT_EQ(peers().read(b), "1\n");
  EXPECT_EQ(app_.postedTasks(), 0u);
  peers().write(b, "*IDN?\n");
  EXPECT_EQ(peers().read(b), "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n");
  EXPECT_EQ(app_.postedTasks(), 0u);
}

// A loop that cannot take a task costs the client whose line needed it, not every later one.
TEST_F(ServerTest, ARefusedTurnDoesNotStopLaterTurns) {
  app_.turnsInEvents = false;
  const ConnectionId first = peers().connect();
  app_.refusePosts = true;
  peers().write(first, "*IDN?\n");
  app_.refusePosts = false;
  const ConnectionId second = peers().connect();
  peers().write(second, "*IDN?\n");
  app_.runUntilIdle();
  EXPECT_EQ(peers().read(second), "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n");
}

TEST_F(ServerTest, LinesOfDifferentClientsRunInArrivalOrder) {
  const ConnectionId a = peers().connect();
  const ConnectionId b = peers().connect();
  peers().write(a, "CHAN 0,(@1)\nCHAN? (@1)\n");
  peers().write(b, "CHAN 1,(@1)\nCHAN? (@1)\n");
  peers().write(a, "CHAN? (@1)\n");
  peers().write(b, "CHAN 0,");
  peers().write(b, "(@2)\nCHAN? (@1:2)\n");
  app_.runUntilIdle();
  EXPECT_EQ(peers().read(a), "0\n1\n");
  EXPECT_EQ(peers().read(b), "1\n1,0\n");
  EXPECT_THAT(banksWritten(), ElementsAre(0, 0, 0));
}

// Each connection has its own error queue.
TEST_F(ServerTest, ErrorQueuesArePerConnection) {
  const ConnectionId a = peers().connect();
  const ConnectionId b = peers().connect();
  peers().write(a, "FOO\n");
  peers().write(b, "SYST:ERR:COUN?\n");
  peers().write(a, "SYST:ERR:COUN?\n");
  app_.runUntilIdle();
  EXPECT_EQ(peers().read(a), "1\n");
  EXPECT_EQ(peers().read(b), "0\n");
}

TEST_F(ServerTest, SeventeenthClientIsClosedAtOnce) {
  std::vector<ConnectionId> clients;
  for (std::size_t i = 0; i < remote::kMaxClients; ++i) clients.push_back(peers().connect());
  const ConnectionId extra = peers().connect();
  EXPECT_FALSE(peers().open(extra));
  for (ConnectionId client : clients) {
    EXPECT_TRUE(peers().open(client));
    peers().write(client, "*OPC?\n");
  }
  app_.runUntilIdle();
  for (ConnectionId client : clients) EXPECT_EQ(peers().read(client), "1\n");
  // A place that frees up is taken by the next peer.
  peers().hangUp(clients[3]);
  const ConnectionId next = peers().connect();
  EXPECT_TRUE(peers().open(next));
  EXPECT_FALSE(peers().open(peers().connect()));
}

// However much one client sends, a turn carries out a bounded batch, and the rest follows in
// later turns; meanwhile the operator's click is served between them.
TEST_F(ServerTest, LinesAreTakenInBoundedBatches) {
  const ConnectionId client = peers().connect();
  std::string flood;
  const int lines = 200;
  for (int i = 0; i < lines; ++i)
    flood += "CHAN " + std::to_string(i % 2) + ",(@" + std::to_string(i % 192) + ")\n";
  peers().write(client, flood);
  // The first batch runs in the event that brought the lines, bounded as every turn is.
  std::size_t before = banksWritten().size();
  EXPECT_GE(before, 1u);
  EXPECT_LE(before, remote::kCommandsPerTurn);
  std::size_t turns = 0;
  while (app_.postedTasks() > 0) {
    app_.runTurn();
    ++turns;
    const std::size_t now = banksWritten().size();
    EXPECT_GE(now - before, 1u) << "turn " << turns;
    EXPECT_LE(now - before, remote::kCommandsPerTurn) << "turn " << turns;
    before = now;
    if (turns == 1) {
      // The operator clicks while the script is being served: the click reaches the board at once.
      support::click(*window().ChannelImages[191]);
      EXPECT_EQ(board_.bankOutputs(23), 0x7F);
      before = banksWritten().size();
    }
  }
  EXPECT_GE(turns + 1, (lines + remote::kCommandsPerTurn - 1) / remote::kCommandsPerTurn);
  EXPECT_EQ(banksWritten().size(), static_cast<std::size_t>(lines) + 1);
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
}

// A line of many commands goes on over several turns, so the operator is served meanwhile; no
// other line starts before it is done, and its answers arrive as one line.
TEST_F(ServerTest, LongLineIsSpreadOverTurnsAndStaysWhole) {
  const ConnectionId a = peers().connect();
  const ConnectionId b = peers().connect();
  std::string line;
  const int commands = 100;
  for (int i = 0; i < commands; ++i) line += "CHAN " + std::to_string(i % 2) + ",(@1);";
  line += "CHAN? (@1);*OPC?\n";
  peers().write(a, line);
  peers().write(b, "CHAN 0,(@9);CHAN? (@1)\n");
  std::size_t turns = 0;
  std::size_t before = banksWritten().size();  // a's first batch ran in its event
  EXPECT_LE(before, remote::kCommandsPerTurn);
  EXPECT_EQ(level(9), 1);
  while (app_.postedTasks() > 0) {
    app_.runTurn();
    ++turns;
    const std::vector<int> banks = banksWritten();
    EXPECT_LE(banks.size() - before, remote::kCommandsPerTurn) << "turn " << turns;
    before = banks.size();
    if (banks.size() < static_cast<std::size_t>(commands)) {
      EXPECT_EQ(peers().read(a), "") << "turn " << turns;
      EXPECT_EQ(level(9), 1) << "b ran inside a's line, turn " << turns;
    }
  }
  EXPECT_GE(turns + 1, (commands + remote::kCommandsPerTurn - 1) / remote::kCommandsPerTurn);
  EXPECT_EQ(peers().read(a), "1;1\n");  // the last command set level 1
  EXPECT_EQ(peers().read(b), "1\n");
  EXPECT_EQ(banksWritten().size(), static_cast<std::size_t>(commands) + 1);
}

// A line's current path lasts over the turns it is spread over: every LEV after the first
// command is CHAN:LEV.
TEST_F(ServerTest, HeaderPathLastsOverTurns) {
  const ConnectionId client = peers().connect();
  const std::size_t commands = 3 * remote::kCommandsPerTurn;
  std::string line = "CHAN:LEV 0,(@1)";
  for (std::size_t i = 1; i < commands; ++i) line += ";LEV " + std::to_string(i % 2) + ",(@1)";
  line += ";LEV? (@1);SYST:ERR?\n";
  peers().write(client, line);
  std::size_t turns = 0;
  while (app_.postedTasks() > 0) {
    app_.runTurn();
    ++turns;
  }
  EXPECT_GE(turns, 3u);
  EXPECT_EQ(peers().read(client), std::to_string((commands - 1) % 2) + ";0,\"No error\"\n");
  EXPECT_EQ(banksWritten().size(), commands);
}

// Too much input waiting pauses the connection's reading; what the peer sends meanwhile waits
// in the system; reading resumes once the waiting input drains, and nothing is lost.
TEST_F(ServerTest, InputPausesWhileTooMuchWaits) {
  const ConnectionId client = peers().connect();
  const std::string line = "*OPC?\n";
  std::string chunk;
  while (chunk.size() <= 2 * remote::kInputPause) chunk += line;
  const std::size_t sent = chunk.size() / line.size();
  peers().write(client, chunk);
  EXPECT_FALSE(peers().reading(client));
  peers().write(client, "*IDN?\n");
  EXPECT_EQ(peers().held(client), 6u);

  std::string answers;
  std::size_t turns = 0;
  while (app_.postedTasks() > 0 && turns < 100000) {
    app_.runTurn();
    ++turns;
    answers += peers().read(client);
  }
  EXPECT_TRUE(peers().reading(client));
  EXPECT_EQ(peers().held(client), 0u);
  std::string expected;
  for (std::size_t i = 0; i < sent; ++i) expected += "1\n";
  expected += "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n";
  EXPECT_EQ(answers, expected);
}

// A client that never reads is dropped once more than 1 MiB of answers waits for it; the
// others go on.
TEST_F(ServerTest, ClientThatNeverReadsIsDropped) {
  const ConnectionId deaf = peers().connect();
  const ConnectionId other = peers().connect();
  const std::string query = "CHAN? (@0:191)\n";  // 384 bytes of answer
  const std::size_t needed = remote::kMaxUnsent / 384 + 1;
  std::string batch;
  for (std::size_t i = 0; i < 256; ++i) batch += query;
  std::size_t written = 0;
  while (written < needed + 256 && peers().open(deaf)) {
    peers().write(deaf, batch);
    written += 256;
    app_.runUntilIdle();
  }
  EXPECT_FALSE(peers().open(deaf));
  EXPECT_LE(written, needed + 512);
  peers().write(other, "*OPC?\n");
  app_.runUntilIdle();
  EXPECT_EQ(peers().read(other), "1\n");
  // Its connection's further bytes go nowhere.
  recorder_.clear();
  peers().write(deaf, "CHAN 0,(@0)\n");
  app_.runUntilIdle();
  EXPECT_THAT(accesses(), IsEmpty());
}

// A peer that closes after its lines still has them carried out; a line cut off by the close
// is not.
TEST_F(ServerTest, CloseAfterLinesAndMidLine) {
  const ConnectionId client = peers().connect();
  peers().write(client, "CHAN 0,(@13)\nCHAN 0,(@14)\nCHAN 0,(@15");
  peers().hangUp(client);
  app_.runUntilIdle();
  EXPECT_EQ(board_.bankOutputs(1), 0x9F);
  EXPECT_THAT(banksWritten(), ElementsAre(1, 1));
  // Its place is free again.
  for (std::size_t i = 0; i < remote::kMaxClients; ++i)
    EXPECT_TRUE(peers().open(peers().connect()));
}

// The answers a turn has for a client leave in one write: a script's second query does not wait
// for the acknowledgement of the first answer.
TEST_F(ServerTest, ATurnsAnswersLeaveInOneWrite) {
  const ConnectionId client = peers().connect();
  peers().write(client, "*IDN?\n*OPC?\nCHAN? (@1)\n");
  app_.runTurn();
  EXPECT_EQ(peers().sends(client), 1);
  EXPECT_EQ(peers().read(client), "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n1\n1\n");
}

// Every byte counts: a stream of empty lines, LF or CR LF, pauses reading within one delivery,
// what the peer sends beyond waits in the system, another client's line waits behind no more
// than that delivery, and the flooding client is served once its empty lines are done.
TEST_F(ServerTest, EmptyLinesCountAndPauseReading) {
  for (const std::string lineEnd : {"\n", "\r\n"}) {
    SCOPED_TRACE(lineEnd.size() == 1 ? "LF" : "CR LF");
    const ConnectionId flooder = peers().connect();
    const ConnectionId other = peers().connect();
    std::string chunk;
    while (chunk.size() + lineEnd.size() <= ui::kMaxDelivery) chunk += lineEnd;
    peers().write(flooder, chunk);
    EXPECT_FALSE(peers().reading(flooder));
    peers().write(flooder, chunk);
    peers().write(flooder, "*OPC?\n");
    EXPECT_EQ(peers().held(flooder), chunk.size() + 6);
    peers().write(other, "*IDN?\n");
    std::size_t turns = 0;
    while (peers().read(other).empty() && turns < 100000) {
      app_.runTurn();
      ++turns;
    }
    // One delivery of empty lines ahead takes a few turns of lines (twice that where a slow
    // build ends turns at their time), not one turn per 32 lines.
    EXPECT_LE(turns, 2 * (ui::kMaxDelivery / lineEnd.size() / remote::kLinesPerTurn) + 1);
    app_.runUntilIdle();
    EXPECT_TRUE(peers().reading(flooder));
    EXPECT_EQ(peers().held(flooder), 0u);
    EXPECT_EQ(peers().read(flooder), "1\n");
    peers().hangUp(flooder);
    peers().hangUp(other);
  }
}

// A client that ends its sending side (what nc -N and many scripts do after their last line)
// gets the answers of every line it sent whole, then its connection is finished; a line cut off
// by the end is lost. The same when the end comes while its reading is paused.
TEST_F(ServerTest, HalfClosedClientGetsItsAnswers) {
  std::string many;
  std::string manyAnswers;
  while (many.size() <= 2 * remote::kInputPause) {
    many += "*OPC?\n";
    manyAnswers += "1\n";
  }
  std::string longLine;
  for (int i = 0; i < 100; ++i) longLine += "CHAN 0,(@14);";
  struct Case {
    const char* name;
    std::string bytes;
    std::string answers;
  };
  const Case cases[] = {
      {"one line", "*IDN?\n", "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n"},
      {"several", "*IDN?\n*OPC?\nCHAN 0,(@13)\nCHAN? (@13)\n",
       "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n1\n0\n"},
      {"a line over several turns", longLine + "CHAN? (@14)\n", "0\n"},
      {"a line cut off", "*OPC?\nCHAN 0,(@15", "1\n"},
      {"paused", many, manyAnswers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window().ResetLevels();
    const ConnectionId client = peers().connect();
    peers().write(client, c.bytes);
    peers().endSending(client);
    app_.runUntilIdle();
    EXPECT_EQ(peers().read(client), c.answers);
    EXPECT_TRUE(peers().finished(client));
    EXPECT_EQ(level(15), 1);
  }
  // Each place is free again.
  for (std::size_t i = 0; i < remote::kMaxClients; ++i)
    EXPECT_TRUE(peers().open(peers().connect()));
}

// A client that closed, or ended its sending side, keeps its place while its lines wait: with
// sixteen such clients a seventeenth is closed at once, and once their lines are done every
// place is free.
TEST_F(ServerTest, ClosedClientsKeepTheirPlaceUntilTheirLinesAreDone) {
  std::string line;
  for (int i = 0; i < 3000; ++i) line += "*WAI;";
  line += "\n";
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "end of sending");
    for (std::size_t i = 0; i < remote::kMaxClients; ++i) {
      const ConnectionId client = peers().connect();
      peers().write(client, line);
      if (reset)
        peers().hangUp(client);
      else
        peers().endSending(client);
    }
    EXPECT_FALSE(peers().open(peers().connect()));
    app_.runUntilIdle();
    std::vector<ConnectionId> fresh;
    for (std::size_t i = 0; i < remote::kMaxClients; ++i) fresh.push_back(peers().connect());
    for (ConnectionId client : fresh) {
      EXPECT_TRUE(peers().open(client));
      peers().hangUp(client);
    }
  }
}

// One line's answers are bounded: the query that would pass the bound answers nothing and
// queues -223, the rest of the line goes on, and a client that reads is not dropped.
TEST_F(ServerTest, OneLinesAnswersAreBounded) {
  const ConnectionId client = peers().connect();
  std::string list = "(@0:191";
  for (int i = 0; i < 20; ++i) list += ",0:191";
  list += ")";  // 4032 channels: 8063 bytes of answer, 8064 with the ';' after it
  const std::size_t fit = remote::kMaxLineAnswer / 8064;
  const std::size_t queries = fit + 10;
  std::string line;
  for (std::size_t i = 0; i < queries; ++i) line += "CHAN? " + list + ";";
  line += "CHAN 0,(@13)\n";
  ASSERT_LE(line.size(), remote::kMaxLineLength);
  peers().write(client, line);
  std::string answer;
  while (app_.postedTasks() > 0) {
    app_.runTurn();
    answer += peers().read(client);
  }
  EXPECT_TRUE(peers().open(client));
  EXPECT_LE(answer.size(), remote::kMaxLineAnswer + 1);
  EXPECT_EQ(answer.size(), fit * 8064);
  EXPECT_EQ(level(13), 0);
  peers().write(client, "SYST:ERR:COUN?;SYST:ERR?\n");
  app_.runUntilIdle();
  EXPECT_EQ(peers().read(client),
            std::to_string(queries - fit) +
                ";-223,\"Too much data;the answers of one line are limited to 1048576 bytes\"\n");
}

// A listener that reports a reset from inside a send costs the server nothing: it holds no
// reference to the client across the call, and the client's place is freed.
TEST_F(ServerTest, ResetInsideASendIsSurvived) {
  const ConnectionId client = peers().connect();
  const ConnectionId other = peers().connect();
  peers().resetInsideNextSend(client);
  peers().write(client, "*IDN?\nCHAN? (@0:191)\n");
  peers().write(other, "*OPC?\n");
  app_.runUntilIdle();
  EXPECT_FALSE(peers().open(client));
  EXPECT_EQ(peers().read(other), "1\n");
  for (std::size_t i = 0; i + 1 < remote::kMaxClients; ++i)
    EXPECT_TRUE(peers().open(peers().connect()));
}

// Bytes that are not text and overlong lines cost only their own line.
TEST_F(ServerTest, BadBytesAndOverrunsCostOnlyTheirLine) {
  const ConnectionId client = peers().connect();
  peers().write(client, std::string("CHAN 0,(@1)\0\xFF\n", 14));
  peers().write(client, std::string(remote::kMaxLineLength + 10, 'x') + "\n");
  peers().write(client, "CHAN 0,(@2)\nSYST:ERR?;SYST:ERR?;SYST:ERR?\n");
  app_.runUntilIdle();
  EXPECT_EQ(peers().read(client),
            "-101,\"Invalid character;byte 0x00 at column 12 is not text\";"
            "-363,\"Input buffer overrun;a line is longer than 65536 bytes\";0,\"No error\"\n");
  EXPECT_THAT(banksWritten(), ElementsAre(0));
  EXPECT_EQ(board_.bankOutputs(0), 0xFB);
  EXPECT_TRUE(peers().open(client));
}

// A bank that never reads back: the client learns it from its error queue; no error box opens,
// and the window shows what the board holds.
TEST_F(ServerTest, HardwareFailureNeverOpensTheErrorBox) {
  const ConnectionId client = peers().connect();
  faults_.mismatchReads(base_, 0x04, support::FaultyPorts::kForever);
  peers().write(client, "BANK 0,(@0:3);BANK? (@0:3);SYST:ERR?\n");
  app_.runUntilIdle();
  EXPECT_EQ(peers().read(client),
            "255,255,255,255;-240,\"Hardware error;Bank 0 was not latched: port A read back 0x04 "
            "instead of 0x00.\"\n");
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
  for (int c = 0; c < 32; ++c) EXPECT_EQ(level(c), 1) << c;
  EXPECT_THAT(banksWritten(), IsEmpty());
}

// Nothing posted by a server outlives it.
TEST_F(ServerTest, TurnPostedBeforeTheServerWentDoesNothing) {
  const ConnectionId client = peers().connect();
  peers().write(client, "CHAN 0,(@13)\n");  // runs in its event
  recorder_.clear();
  peers().write(client, "CHAN 0,(@14)\n");  // waits for a posted turn
  ASSERT_EQ(app_.postedTasks(), 1u);
  server_.reset();
  EXPECT_EQ(app_.listener, nullptr);
  app_.runUntilIdle();
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_THAT(app_.errorBoxes, IsEmpty());
}

// A board whose every write takes a while, as a slow bus would.
class SlowPorts final : public board::PortBackend {
 public:
  explicit SlowPorts(board::PortBackend& inner) : inner_(inner) {}
  void write(std::uint32_t port, std::uint8_t value) override {
    if (slow) std::this_thread::sleep_for(std::chrono::microseconds(100));
    inner_.write(port, value);
  }
  std::uint16_t read(std::uint32_t port) override { return inner_.read(port); }
  bool slow = false;

 private:
  board::PortBackend& inner_;
};

// On a slow board a turn ends once its time is up, long before its count of commands, whether
// the commands come as lines of their own or as one line, and whether the turn runs in the
// event that brought them or later: the time is checked after every command.
TEST(ServerTime, TurnEndsWhenItsTimeIsUp) {
  for (const auto& [oneLine, inEvent] : {std::pair{false, false}, std::pair{true, false},
                                         std::pair{false, true}, std::pair{true, true}}) {
    SCOPED_TRACE(std::string(oneLine ? "one line" : "lines") +
                 (inEvent ? ", in the event" : ", in a later turn"));
    support::FakeApplication app;
    app.turnsInEvents = inEvent;
    board::MemoryRegistryStore registry = unit::RegistryWithBoard(board::sim::kSimBoardBase | 1);
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    SlowPorts ports(board);
    console::TMainForm window(app, registry, ports);
    ASSERT_TRUE(window.started());
    remote::Server server(app, window, "SIM");
    server.listen("127.0.0.1", 0);
    const ConnectionId client = app.listener->connect();
    std::string lines;
    for (std::size_t i = 0; i < remote::kCommandsPerTurn; ++i)
      lines += oneLine ? "CHAN 0,(@13);" : "CHAN 0,(@13)\n";
    if (oneLine) lines += "\n";
    ports.slow = true;  // each bank write now takes at least 0.8 ms (8 writes)
    board.clearAccesses();
    app.listener->write(client, lines);
    if (!inEvent) app.runTurn();
    const std::uint64_t bankWrites = board.accessCount() / 9;
    EXPECT_GE(bankWrites, 1u);
    // 32 commands would take at least 25 ms: the turn stopped at its time.
    EXPECT_LT(bankWrites, remote::kCommandsPerTurn);
    EXPECT_GT(app.postedTasks(), 0u);
    app.runUntilIdle();
    EXPECT_EQ(board.accessCount(), 9u * remote::kCommandsPerTurn);
  }
}

}  // namespace
}  // namespace remote_test
