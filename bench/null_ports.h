// A port backend that reaches no hardware: a write only latches its byte, a read returns the
// latch of its register, so a bank write's read-back matches at the first read. Timed over it,
// a command costs what KARVEN itself spends on it.
#pragma once

#include <cstdint>

#include "board/ports.h"

namespace bench {

class NullPorts final : public board::PortBackend {
 public:
  void write(std::uint32_t port, std::uint8_t value) override {
    latch_[port & 3] = value;
    ++accesses_;
  }
  std::uint16_t read(std::uint32_t port) override {
    ++accesses_;
    return latch_[port & 3];
  }

  // Every access since construction.
  std::uint64_t accessCount() const { return accesses_; }

 private:
  std::uint8_t latch_[4] = {};  // ports A, B, C and the control register
  std::uint64_t accesses_ = 0;
};

}  // namespace bench
