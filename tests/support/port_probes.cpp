/*
 * Wraps a port backend for tests: one wrapper logs accesses once the inner backend has completed
 * them, the other counts reads and writes together, refuses the chosen one before forwarding, or
 * alters what a read returns.
 */
#include "tests/support/port_probes.h"

#include <cstdio>
#include <ostream>

#include "board/exceptions.h"

namespace support {

std::string ToString(const PortAccess& access) {
  char text[40];
  // The longest text, "write 0xFFFFFFFF <- 0xFFFF", needs 27 bytes with its terminator.
  std::snprintf(text, sizeof text, "%s 0x%X %s 0x%02X", access.write ? "write" : "read",
                static_cast<unsigned>(access.port), access.write ? "<-" : "->",
                static_cast<unsigned>(access.value));
  return text;
}

void PrintTo(const PortAccess& access, std::ostream* out) { *out << ToString(access); }

void RecordingPorts::write(std::uint32_t port, std::uint8_t value) {
  // Forwarding comes first, so an access that throws leaves no entry in either list.
  inner_.write(port, value);
  times_.push_back(Clock::now());
  accesses_.push_back(Write(port, value));
}

std::uint16_t RecordingPorts::read(std::uint32_t port) {
  const std::uint16_t value = inner_.read(port);
  times_.push_back(Clock::now());
  accesses_.push_back(Read(port, value));
  return value;
}

void FaultyPorts::countAccess() {
  if (untilFailure_ == 0) return;
  // Reaching 0 also disarms the failure: after failAt(1) one access throws and the next passes.
  if (--untilFailure_ == 0) throw board::Exception(failureMessage_);
}

void FaultyPorts::write(std::uint32_t port, std::uint8_t value) {
  countAccess();
  inner_.write(port, value);
}

std::uint16_t FaultyPorts::read(std::uint32_t port) {
  countAccess();
  std::uint16_t value = inner_.read(port);
  // With skip 1 and count 2, the first read passes and the next two are altered.
  if (port == mismatchPort_ && mismatchesLeft_ > 0 && mismatchSkip_ > 0) {
    --mismatchSkip_;
  } else if (port == mismatchPort_ && mismatchesLeft_ > 0) {
    value ^= mismatchMask_;
    if (mismatchesLeft_ != kForever) --mismatchesLeft_;
  }
  return value;
}

void FaultyPorts::failAt(std::uint64_t access, std::string message) {
  untilFailure_ = access;
  failureMessage_ = std::move(message);
}

void FaultyPorts::mismatchReads(std::uint32_t port, std::uint16_t mask, std::uint64_t count,
                                std::uint64_t skip) {
  mismatchPort_ = port;
  mismatchSkip_ = skip;
  mismatchMask_ = mask;
  mismatchesLeft_ = count;
}

void FaultyPorts::heal() {
  untilFailure_ = 0;
  // Zero here disables the skip branch too, so a leftover skip count has no effect.
  mismatchesLeft_ = 0;
}

}  // namespace support
