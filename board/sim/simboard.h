// The simulated board: an 8255 and three 8254 timer blocks at a base address, the multiplexer
// on ports A and C, and the clock lines on the outputs of each block's counter 2. It is a port
// backend like any other; it keeps the latest port accesses for tests and for the board view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/ports.h"
#include "board/sim/i8254.h"
#include "board/sim/i8255.h"
#include "board/sim/multiplexer.h"

namespace board::sim {

struct Access {
  bool write = false;
  std::uint32_t port = 0;
  std::uint16_t value = 0;
  std::uint32_t latched = 0;  // banks that took port A at this access (bit b = bank b)
  bool operator==(const Access&) const = default;
};

class SimBoard : public PortBackend {
 public:
  static constexpr std::size_t kDefaultLogCapacity = 4096;

  explicit SimBoard(std::uint16_t base, std::size_t logCapacity = kDefaultLogCapacity);

  void write(std::uint32_t port, std::uint8_t value) override;
  std::uint16_t read(std::uint32_t port) override;

  std::uint16_t base() const { return base_; }
  // Output of a channel 0 to 191 (bit channel mod 8 of bank channel div 8).
  bool output(int channel) const {
    return (mux_.bank[channel / kBankWidth] >> (channel % kBankWidth)) & 1;
  }
  std::uint8_t bankOutputs(int bank) const { return mux_.bank[bank]; }
  // Clock line 0 to 2: counter 2 of timer block 0 to 2.
  bool clockLine(int line) const { return timers_[line].out[kClockCounter]; }
  std::uint8_t pinsA() const { return ppi_.pinsA(); }
  std::uint8_t pinsC() const { return ppi_.pinsC(); }

  // The latest accesses, oldest first (at most the log's capacity of them).
  std::vector<Access> accesses() const;
  // How many of the latest accesses the log holds at most.
  std::size_t logCapacity() const { return log_.size(); }
  // Access number n (counted from 0 since construction or the last clear); only the latest
  // logCapacity() accesses are held, so n must be at least accessCount() - logCapacity().
  const Access& access(std::uint64_t n) const { return log_[n % log_.size()]; }
  // Every access since construction or the last clear, also those the log no longer holds.
  std::uint64_t accessCount() const { return count_; }
  void clearAccesses() { count_ = 0; }

 private:
  void log(const Access& access);

  std::uint16_t base_;
  I8255 ppi_;
  I8254 timers_[kTimerBlockCount];
  Multiplexer mux_;
  std::vector<Access> log_;  // a ring, allocated once
  std::uint64_t count_ = 0;
};

}  // namespace board::sim
