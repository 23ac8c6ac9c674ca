// Port backends for tests, each wrapping another backend: one records every access that reaches
// it, one injects the faults a port layer or a board can show (a refused access, a port that
// reads back something else than it holds).
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

#include "board/ports.h"

namespace support {

struct PortAccess {
  bool write = false;
  std::uint32_t port = 0;
  std::uint16_t value = 0;  // the byte written, or the result read
  bool operator==(const PortAccess&) const = default;
};

// Shorthands for expected accesses.
inline PortAccess Write(std::uint32_t port, std::uint16_t value) { return {true, port, value}; }
inline PortAccess Read(std::uint32_t port, std::uint16_t value) { return {false, port, value}; }

std::string ToString(const PortAccess& access);
// gtest prints accesses readably with this.
void PrintTo(const PortAccess& access, std::ostream* out);

// Passes every access on and keeps it, with the time of the steady clock when it reached the
// port.
class RecordingPorts final : public board::PortBackend {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RecordingPorts(board::PortBackend& inner) : inner_(inner) {}

  void write(std::uint32_t port, std::uint8_t value) override;
  std::uint16_t read(std::uint32_t port) override;

  const std::vector<PortAccess>& accesses() const { return accesses_; }
  // The time of each access, in the order of accesses().
  const std::vector<Clock::time_point>& times() const { return times_; }
  void clear() {
    accesses_.clear();
    times_.clear();
  }

 private:
  board::PortBackend& inner_;
  std::vector<PortAccess> accesses_;
  std::vector<Clock::time_point> times_;
};

// Passes accesses on, except where a fault is armed.
class FaultyPorts final : public board::PortBackend {
 public:
  static constexpr std::uint64_t kForever = std::numeric_limits<std::uint64_t>::max();

  explicit FaultyPorts(board::PortBackend& inner) : inner_(inner) {}

  void write(std::uint32_t port, std::uint8_t value) override;
  std::uint16_t read(std::uint32_t port) override;

  // The access-th access from now (1 for the next one) raises board::Exception(message) and
  // does not reach the port.
  void failAt(std::uint64_t access, std::string message);
  // The next count reads of the port (kForever: all of them) reach the port, but return its
  // result XOR mask: a low-byte mask makes a wrong byte, 0x0100 a non-zero high byte.
  // The first skip reads of the port pass untouched.
  void mismatchReads(std::uint32_t port, std::uint16_t mask, std::uint64_t count,
                     std::uint64_t skip = 0);
  // Disarms every fault.
  void heal();

 private:
  void countAccess();

  board::PortBackend& inner_;
  std::uint64_t untilFailure_ = 0;  // 0: no failure armed
  std::string failureMessage_;
  std::uint32_t mismatchPort_ = 0;
  std::uint16_t mismatchMask_ = 0;
  std::uint64_t mismatchesLeft_ = 0;
  std::uint64_t mismatchSkip_ = 0;
};

}  // namespace support
