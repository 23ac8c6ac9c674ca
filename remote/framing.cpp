#include "remote/framing.h"

namespace remote {

std::size_t LineFramer::feed(std::string_view bytes) {
  const std::size_t before = lines_.size();
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!discarding_) {
      // A CR may still come before the LF, so one byte more than a line may wait.
      const std::size_t room = kMaxLineLength + 1 - partial_.size();
      if (piece.size() <= room) {
        partial_.append(piece);
      } else {
        partial_.clear();
        discarding_ = true;
        lines_.push_back(Line{{}, true});
      }
    }
    if (end == std::string_view::npos) break;
    endLine();
    bytes.remove_prefix(end + 1);
  }
  // A line that already holds more than the limit cannot end well, whatever follows.
  if (!discarding_ && partial_.size() == kMaxLineLength + 1 && partial_.back() != '\r') {
    partial_.clear();
    discarding_ = true;
    lines_.push_back(Line{{}, true});
  }
  return lines_.size() - before;
}

void LineFramer::endLine() {
  if (discarding_) {
    discarding_ = false;
    return;
  }
  if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
  if (partial_.size() > kMaxLineLength) {
    partial_.clear();
    lines_.push_back(Line{{}, true});
    return;
  }
  waitingBytes_ += partial_.size();
  lines_.push_back(Line{std::move(partial_), false});
  partial_.clear();
}

bool LineFramer::take(Line& line) {
  if (lines_.empty()) return false;
  line = std::move(lines_.front());
  lines_.pop_front();
  waitingBytes_ -= line.text.size();
  return true;
}

}  // namespace remote
