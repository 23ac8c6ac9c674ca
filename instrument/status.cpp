/*
 * Latches changes of sampled conditions and reported errors as event bits, and sums them up in one
 * status byte. Condition changes reach the event bits through the transition filters and stay
 * there until taken or cleared.
 */
#include "instrument/status.h"

namespace remote {

void EventRegister::sample(std::uint16_t now) {
  const std::uint16_t rising = now & ~condition;
  const std::uint16_t falling = condition & ~now;
  event |= ((rising & positive) | (falling & negative)) & kRegisterBits;
  condition = now;
}

std::uint16_t EventRegister::takeEvent() {
  const std::uint16_t taken = event;
  event = 0;
  return taken;
}

void EventRegister::preset() {
  enable = 0;
  positive = kRegisterBits;
  negative = 0;
}

void Status::report(int code, const std::string& detail) {
  // Read before the push, because afterwards a count at capacity would not tell whether this error
  // still found room.
  const bool full = errors.count() >= ErrorQueue::kCapacity;
  errors.push(code, detail);
  events |= EventBit(code);
  if (full) events |= EventBit(kQueueOverflow);
}

void Status::clear() {
  errors.clear();
  events = 0;
  operation.event = 0;
  questionable.event = 0;
}

std::uint8_t Status::statusByte(bool messageAvailable) const {
  std::uint8_t byte = 0;
  if (errors.count() > 0) byte |= kErrorQueueSummary;
  if (questionable.summary()) byte |= kQuestionableSummary;
  if (messageAvailable) byte |= kMessageAvailable;
  if ((events & eventEnable) != 0) byte |= kEventSummary;
  if (operation.summary()) byte |= kOperationSummary;
  if ((byte & serviceEnable & ~kMasterSummary) != 0) byte |= kMasterSummary;
  return byte;
}

}  // namespace remote
