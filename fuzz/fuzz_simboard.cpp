// The simulated board under arbitrary port accesses. The input is decoded as
//   bytes 0-1  the base address (little-endian)
//   byte 2     the access log's capacity, 0 to 15
//   then two bytes per access: bit 0 of the first says write (1) or read (0), its upper seven
//   bits give the port as an offset -8 to 119 from the base; the second is the value written
// After every access: a bank's outputs changed only while the port C pins selected it (half
// line = the bank's half, its row line low, its column line high), and then equal the port A
// pins; every selected bank follows port A; a clock line changed only at a control word for
// its timer block's counter 2, and then shows the word's mode (low for mode 0 only); a read
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/sim/simboard.h"
#include "fuzz/check.h"

namespace {

using board::sim::SimBoard;

bool Selects(std::uint8_t pinsC, int bank) {
  const int half = bank / 12, row = (bank / 4) % 3, column = bank % 4;
  return ((pinsC >> 7) & 1) == half && !(pinsC & (0x10 << row)) && (pinsC & (1 << column));
}

// The 8255 pins as the silicon drives them: an output port shows its latch, an input port the
// open lines (high). Reset leaves every port an input; a mode word clears the latches.
struct Pins {
  std::uint8_t mode = 0x9B, latchA = 0, latchC = 0;

  void write(int offset, std::uint8_t value) {
    if (offset == 0) latchA = value;
    if (offset == 2) latchC = value;
    if (offset != 3) return;
    if (value & 0x80) {
      mode = value;
      latchA = latchC = 0;
    } else {
      const std::uint8_t bit = static_cast<std::uint8_t>(1 << ((value >> 1) & 7));
      latchC = (value & 1) ? latchC | bit : latchC & ~bit;
    }
  }
  std::uint8_t a() const { return (mode & 0x10) ? 0xFF : latchA; }
  std::uint8_t c() const {
    const std::uint8_t out = ((mode & 0x08) ? 0 : 0xF0) | ((mode & 0x01) ? 0 : 0x0F);
    return static_cast<std::uint8_t>((latchC & out) | ~out);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint16_t base = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  const std::size_t capacity = data[2] % 16;
  SimBoard board(base, capacity);
  const std::size_t held = capacity == 0 ? 1 : capacity;
  Pins pins;

  std::uint8_t banks[24];
  bool clock[3];
  for (int b = 0; b < 24; ++b) banks[b] = board.bankOutputs(b);
  for (int i = 0; i < 3; ++i) clock[i] = board.clockLine(i);
  FUZZ_CHECK(board.pinsA() == pins.a() && board.pinsC() == pins.c(), "pins after reset");

  std::uint64_t count = 0;
  for (std::size_t at = 3; at + 2 <= size; at += 2) {
    const bool write = data[at] & 1;
    const int offset = (data[at] >> 1) - 8;
    const std::uint32_t port = static_cast<std::uint32_t>(base + offset);
    const std::uint8_t value = data[at + 1];
    const bool ppi = offset >= 0 && offset <= 3;

    std::uint16_t read = 0;
    if (write) {
      board.write(port, value);
      if (ppi) pins.write(offset, value);
    } else {
      read = board.read(port);
    }
    ++count;

    const std::uint8_t a = board.pinsA(), c = board.pinsC();
    FUZZ_CHECK(a == pins.a() && c == pins.c(), "port %u %s 0x%02X: pins A 0x%02X C 0x%02X, the 8255 drives A 0x%02X C 0x%02X",
               port, write ? "write" : "read", value, a, c, pins.a(), pins.c());
    if (!write) {
      FUZZ_CHECK(read <= 0xFF, "read of port %u gave 0x%04X", port, read);
      if (offset == 0) FUZZ_CHECK(read == a, "port A read 0x%02X, pins 0x%02X", read, a);
      if (offset == 2) FUZZ_CHECK(read == c, "port C read 0x%02X, pins 0x%02X", read, c);
      if (!ppi) FUZZ_CHECK(read == 0xFF, "port %u outside the 8255 read 0x%02X", port, read);
    }

    std::uint32_t selected = 0;
    for (int b = 0; b < 24; ++b) {
      const std::uint8_t now = board.bankOutputs(b);
      if (Selects(c, b)) {
        selected |= 1u << b;
        FUZZ_CHECK(now == a, "bank %d selected by C 0x%02X holds 0x%02X, port A 0x%02X", b, c, now, a);
      } else {
        FUZZ_CHECK(now == banks[b], "bank %d changed 0x%02X -> 0x%02X while C 0x%02X does not select it",
                   b, banks[b], now, c);
      }
      FUZZ_CHECK(write || now == banks[b], "bank %d changed at a read", b);
      banks[b] = now;
    }

    for (int i = 0; i < 3; ++i) {
      const bool controlWord = write && offset == 0x13 + 4 * i && (value >> 6) == 2 && (value & 0x30) != 0;
      const bool expected = controlWord ? ((value >> 1) & 7) != 0 : clock[i];
      FUZZ_CHECK(board.clockLine(i) == expected, "clock line %d is %d after %s 0x%02X at offset %d", i,
                 board.clockLine(i), write ? "write" : "read", value, offset);
      clock[i] = expected;
    }

    FUZZ_CHECK(board.accessCount() == count, "access count %llu, made %llu",
               static_cast<unsigned long long>(board.accessCount()), static_cast<unsigned long long>(count));
    const std::vector<board::sim::Access> log = board.accesses();
    FUZZ_CHECK(log.size() == (count < held ? count : held), "log holds %zu of %llu accesses", log.size(),
               static_cast<unsigned long long>(count));
    const board::sim::Access& last = log.back();
    FUZZ_CHECK(last.write == write && last.port == port && last.value == (write ? value : read) &&
                   last.latched == (write && ppi ? selected : 0),
               "log entry {%d, %u, 0x%X, 0x%X} for the last access", last.write, last.port, last.value,
               last.latched);
  }
  return 0;
}
