// The front panel's HTTPS under arbitrary bytes from browsers: TLS records (a handshake's
// first record is built from the input, so the fuzzer reaches past the record layer), plain
// requests on the same port, and both mixed. The server's certificate and key are fixed test
// data (tests/data/tls), which protect nothing. The input is decoded as
//   steps, each a byte op and, for a write, a length byte and that many bytes:
//     op % 8 = 0..2  connection (op / 8) % 4 sends the bytes
//     op % 8 = 3     it sends a handshake record header (0x16 0x03 0x01, a length from the
//                    next two bytes) and then as many of the input's bytes
//     op % 8 = 4     that connection's peer reads what it was sent
//     op % 8 = 5     it hangs up; 6: it ends sending
//     op % 8 = 7     (op / 8) * 10 ms go by on the fake clock
// After every step: nothing crashed; the connections stay within their bound; what a peer was
// sent first is a TLS record (alert or handshake) after a record, or an HTTP/1.1 answer (the
// redirect) after plain bytes; the board was never written (no action without TLS and a login).
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "board/registry.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "fuzz/check.h"
#include "instrument/instrument.h"
#include "tests/support/fake_ui.h"
#include "transports/http/web_server.h"
#include "transports/tls/tls_session.h"

namespace {

std::string ReadData(const char* name) {
  std::ifstream file(std::string(KARVEN_SOURCE_DIR) + "/tests/data/tls/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::shared_ptr<remote::tls::Credentials> TestCredentials() {
  static const auto credentials = std::make_shared<remote::tls::Credentials>(
      ReadData("fuzz-certificate.pem"), ReadData("fuzz-key.pem"));
  return credentials;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  support::FakeApplication application;
  application.setTitle("KARVEN");
  board::MemoryRegistryStore registry = board::sim::SimRegistry();
  board::sim::SimBoard board(board::sim::kSimBoardBase);
  console::TMainForm form(application, registry, board);
  const std::uint64_t startAccesses = board.accessCount();
  {
    remote::Instrument instrument(form, "SIM");
    remote::WebServer server(application, instrument);
    server.useTls(TestCredentials());
    server.listen("0.0.0.0", 0);
    support::FakeListener& browsers = *application.listener;
    std::array<ui::ConnectionId, 4> peers{};
    std::array<int, 4> first{};  // the first byte each peer sent; -1 none yet
    std::array<bool, 4> answered{};
    for (auto& peer : peers) peer = browsers.connect();
    first.fill(-1);

    std::size_t at = 0;
    while (at < size) {
      const std::uint8_t op = data[at++];
      const int which = (op / 8) % 4;
      const ui::ConnectionId peer = peers[which];
      auto send = [&](std::string_view bytes) {
        if (bytes.empty()) return;
        if (first[which] < 0) first[which] = static_cast<unsigned char>(bytes.front());
        browsers.write(peer, bytes);
      };
      switch (op % 8) {
        case 0:
        case 1:
        case 2: {
          if (at >= size) break;
          const std::size_t asked = data[at++];
          const std::size_t length = std::min(asked, size - at);
          send(std::string_view(reinterpret_cast<const char*>(data) + at, length));
          at += length;
          break;
        }
        case 3: {
          if (at + 2 > size) break;
          const std::size_t length =
              std::min<std::size_t>(data[at] * 256u + data[at + 1], size - at - 2);
          at += 2;
          std::string record = {'\x16', '\x03', '\x01', static_cast<char>(length >> 8),
                                static_cast<char>(length & 255)};
          record.append(reinterpret_cast<const char*>(data) + at, length);
          at += length;
          send(record);
          break;
        }
        case 4: {
          const std::string read = browsers.read(peer);
          if (!read.empty() && !answered[which]) {
            if (first[which] == remote::tls::kHandshakeRecord)
              FUZZ_CHECK(read[0] == '\x15' || read[0] == '\x16', "a TLS answer begins %02x",
                         static_cast<unsigned char>(read[0]));
            else
              FUZZ_CHECK(read.rfind("HTTP/1.1 ", 0) == 0, "a plain answer begins '%.20s'",
                         read.c_str());
            answered[which] = true;
          }
          break;
        }
        case 5:
          browsers.hangUp(peer);
          peers[which] = browsers.connect();
          first[which] = -1;
          answered[which] = false;
          break;
        case 6: browsers.endSending(peer); break;
        case 7: application.advance((op / 8) * 10); break;
      }
      application.runUntilIdle();
      FUZZ_CHECK(server.connections() <= remote::kMaxWebConnections, "%zu connections",
                 server.connections());
      FUZZ_CHECK(board.accessCount() == startAccesses, "the board was written");
    }
  }
  return 0;
}
