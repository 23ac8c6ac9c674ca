// The VXI-11 server under arbitrary bytes on its core channel. The input is decoded as
//   byte 0     bits 0-3: the bytes are delivered in pieces of (n+1) * 61 bytes (n = 15: at
//              once); bit 4: a raw client holds the lock throughout; bits 5-7: the fake clock
//              goes on by 10 * m ms after every piece
//   then       the bytes a client sends on one connection of the core channel
// After every piece: nothing crashed; the simulated board's outputs equal the window's levels,
// each indicator shows its level's picture; what was sent back is whole records, each a reply.
// Once the client resets: its links and their lock are gone, and no timer is left.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/ports.h"
#include "board/registry.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "fuzz/check.h"
#include "fuzz/window_follows_board.h"
#include "instrument/instrument.h"
#include "instrument/session.h"
#include "tests/support/fake_ui.h"
#include "transports/vxi11/rpc.h"
#include "transports/vxi11/vxi11.h"
#include "transports/vxi11/xdr.h"

namespace {

// The replies sent: whole records, each a reply (accepted or denied) of one fragment.
void CheckReplies(std::string_view bytes) {
  while (!bytes.empty()) {
    FUZZ_CHECK(bytes.size() >= 4, "%zu bytes of a record mark", bytes.size());
    remote::xdr::Reader mark(bytes.substr(0, 4));
    const std::uint32_t header = mark.u32();
    const std::size_t length = header & 0x7FFFFFFFu;
    FUZZ_CHECK((header & 0x80000000u) != 0, "a reply of several fragments");
    FUZZ_CHECK(length <= bytes.size() - 4, "a reply of %zu bytes cut off", length);
    remote::xdr::Reader reply(bytes.substr(4, length));
    reply.u32();  // xid
    FUZZ_CHECK(reply.u32() == remote::rpc::kReply && reply.ok(), "a record that is no reply");
    bytes.remove_prefix(4 + length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = (data[0] & 15) == 15 ? size : ((data[0] & 15) + 1) * 61u;
  const bool rawHolds = (data[0] & 16) != 0;
  const int step = 10 * (data[0] >> 5);
  support::FakeApplication application;
  application.setTitle("KARVEN");
  board::MemoryRegistryStore registry = board::sim::SimRegistry();
  board::sim::SimBoard board(board::sim::kSimBoardBase);
  console::TMainForm form(application, registry, board);
  FUZZ_CHECK(form.started(), "start-up failed");

  remote::Instrument instrument(form, "SIM");
  remote::Session raw(instrument, "127.0.0.1:6000");
  if (rawHolds) {
    std::string answer;
    raw.execute("SYST:LOCK:REQ?", answer);
  }
  remote::Vxi11Server server(application, instrument);
  server.listen("127.0.0.1");
  support::FakeListener& core = *application.listener;
  const ui::ConnectionId client = core.connect();

  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string sent;
  while (!bytes.empty() && core.open(client)) {
    const std::size_t n = std::min(piece, bytes.size());
    core.write(client, bytes.substr(0, n));
    bytes.remove_prefix(n);
    application.runUntilIdle();
    application.advance(step);
    sent += core.read(client);
    fuzz::CheckWindowFollowsBoard(form, board);
  }
  application.runUntilIdle();
  sent += core.read(client);
  CheckReplies(sent);
  core.hangUp(client);
  application.runUntilIdle();
  application.advance(20);
  FUZZ_CHECK(application.pendingTimers() == 0, "%zu timers left", application.pendingTimers());
  FUZZ_CHECK(instrument.lock().held() == rawHolds, "the lock is %s after the reset",
             instrument.lock().held() ? "held" : "free");
  if (rawHolds) FUZZ_CHECK(instrument.lock().owner() == raw.id(), "the raw client lost the lock");
  fuzz::CheckWindowFollowsBoard(form, board);
  FUZZ_CHECK(application.errorBoxes.empty(), "%zu error boxes", application.errorBoxes.size());
  return 0;
}
