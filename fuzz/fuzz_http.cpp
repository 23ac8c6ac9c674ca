// The front panel's HTTP server under arbitrary bytes from browsers. The input is decoded as
//   byte 0     bit 0 set = no board in the registry (start-up fails)
//   then       steps, each a byte op and, for a write, a length byte and that many bytes:
//                op % 8 = 0..3  connection (op / 8) % 4 sends the bytes
//                op % 8 = 4     that connection's peer reads what it was sent
//                op % 8 = 5     it hangs up; 6: it ends sending
//                op % 8 = 7     (op / 8) * 10 ms go by on the fake clock
// After every step: nothing crashed; the board's outputs equal the window's levels and every
// indicator shows its level's picture; after a failed start-up nothing reached the board; the
// connections, waiting connections, streams and each stream's unsent bytes stay within their
// bounds; whatever was answered starts as an HTTP/1.1 answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/registry.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "fuzz/check.h"
#include "fuzz/window_follows_board.h"
#include "instrument/instrument.h"
#include "tests/support/fake_ui.h"
#include "transports/http/web_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool noBoard = data[0] & 1;
  support::FakeApplication application;
  application.setTitle("KARVEN");
  board::MemoryRegistryStore registry =
      noBoard ? board::MemoryRegistryStore() : board::sim::SimRegistry();
  board::sim::SimBoard board(board::sim::kSimBoardBase);
  console::TMainForm form(application, registry, board);
  FUZZ_CHECK(form.started() != noBoard, "start-up %s", form.started() ? "went through" : "failed");
  const std::uint64_t startAccesses = board.accessCount();
  {
    remote::Instrument instrument(form, noBoard ? "0" : "SIM");
    remote::WebServer server(application, instrument);
    server.listen("127.0.0.1", 0);
    support::FakeListener& browsers = *application.listener;
    std::array<ui::ConnectionId, 4> peers{};
    std::array<bool, 4> answered{};  // the start of what the peer read was checked
    for (auto& peer : peers) peer = browsers.connect();

    std::size_t at = 1;
    while (at < size) {
      const std::uint8_t op = data[at++];
      const int which = (op / 8) % 4;
      const ui::ConnectionId peer = peers[which];
      switch (op % 8) {
        case 0:
        case 1:
        case 2:
        case 3: {
          if (at >= size) break;
          std::size_t length = data[at++];
          if (op % 8 == 3) length *= 64;  // large heads and bodies too
          length = std::min(length, size - at);
          browsers.write(peer, std::string_view(reinterpret_cast<const char*>(data) + at, length));
          at += length;
          break;
        }
        case 4: {
          const std::string read = browsers.read(peer);
          if (!read.empty() && !answered[which]) {
            FUZZ_CHECK(read.rfind("HTTP/1.1 ", 0) == 0, "an answer begins '%.20s'", read.c_str());
            answered[which] = true;
          }
          break;
        }
        case 5:
          browsers.hangUp(peer);
          peers[which] = browsers.connect();
          answered[which] = false;
          break;
        case 6: browsers.endSending(peer); break;
        case 7: application.advance((op / 8) * 10); break;
      }
      application.runUntilIdle();
      FUZZ_CHECK(server.connections() <= remote::kMaxWebConnections, "%zu connections",
                 server.connections());
      FUZZ_CHECK(server.streams() <= remote::kMaxEventStreams, "%zu streams", server.streams());
      FUZZ_CHECK(server.waiting() <= remote::kMaxWaitingConnections, "%zu waiting",
                 server.waiting());
      for (const ui::ConnectionId connection : peers)
        FUZZ_CHECK(browsers.unsent(connection) <= remote::kMaxWebUnsent + 64 * 1024,
                   "%zu bytes unsent", browsers.unsent(connection));
      if (noBoard)
        FUZZ_CHECK(board.accessCount() == startAccesses, "accesses after a failed start-up");
      else
        fuzz::CheckWindowFollowsBoard(form, board);
    }
  }
  FUZZ_CHECK(application.errorBoxes.size() == (noBoard ? 1u : 0u), "%zu error boxes",
             application.errorBoxes.size());
  return 0;
}
