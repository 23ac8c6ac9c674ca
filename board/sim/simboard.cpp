/*
 * Decodes each port access by its offset from base_ and hands it to the 8255 or a timer block. A
 * write to the 8255 also passes its pins to the multiplexer, so banks latch within the same call.
 * Reads get an answer from the 8255 alone, and both directions end in the log.
 */
#include "board/sim/simboard.h"

namespace board::sim {

SimBoard::SimBoard(std::uint16_t base, std::size_t logCapacity)
    : base_(base), log_(logCapacity == 0 ? 1 : logCapacity) {
  mux_.update(ppi_.pinsA(), ppi_.pinsC());
}

void SimBoard::write(std::uint32_t port, std::uint8_t value) {
  Access access{true, port, value, 0};
  std::uint32_t offset = port - base_;
  if (port >= base_ && offset <= I8255_CTRL_REG) {
    ppi_.write(offset, value);
    access.latched = mux_.update(ppi_.pinsA(), ppi_.pinsC());
  } else if (port >= base_ && offset >= TIMER_BLOCK_0 &&
             offset < TIMER_BLOCK_0 + kTimerBlockCount * TIMER_BLOCK_STRIDE) {
    unsigned block = (offset - TIMER_BLOCK_0) / TIMER_BLOCK_STRIDE;
    // The remainder is the register within the block only while TIMER_BLOCK_0 is a multiple of the
    // stride.
    timers_[block].write(offset % TIMER_BLOCK_STRIDE, value);
  }
  log(access);
}

std::uint16_t SimBoard::read(std::uint32_t port) {
  std::uint16_t value = 0xFF;  // nothing answers: the bus floats high
  std::uint32_t offset = port - base_;
  if (port >= base_ && offset <= I8255_CTRL_REG) value = ppi_.read(offset);
  log({false, port, value, 0});
  return value;
}

void SimBoard::log(const Access& access) {
  log_[count_ % log_.size()] = access;
  ++count_;
}

std::vector<Access> SimBoard::accesses() const {
  std::size_t n = count_ < log_.size() ? static_cast<std::size_t>(count_) : log_.size();
  std::vector<Access> out;
  out.reserve(n);
  // With 4 slots and count_ 6, i runs 2 to 5 and visits slots 2, 3, 0, 1.
  for (std::uint64_t i = count_ - n; i < count_; ++i) out.push_back(log_[i % log_.size()]);
  return out;
}

}  // namespace board::sim
