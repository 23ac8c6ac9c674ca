#include "instrument/framing.h"

namespace remote {
namespace {

// What a buffer may keep of its room once it is empty: more was grown for one large burst.
constexpr std::size_t kKeptRoom = 64 * 1024;

}  // namespace

std::size_t LineFramer::feed(std::string_view bytes) {
  const std::size_t before = lines_;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!discarding_) {
      // A CR may still come before the LF, so one byte more than a line may wait.
      const std::size_t coming = held_.size() - complete_;
      if (piece.size() <= kMaxLineLength + 1 - coming)
        held_.append(piece);
      else
        overrun();
    }
    if (end == std::string_view::npos) break;
    if (discarding_) {
      discarding_ = false;
    } else {
      const std::size_t length = held_.size() - complete_;
      const bool cr = length > 0 && held_.back() == '\r';
      if (length - (cr ? 1 : 0) > kMaxLineLength) {
        overrun();
        discarding_ = false;
      } else {
        held_ += '\n';
        complete_ = held_.size();
        ++framed_;
        ++lines_;
      }
    }
    bytes.remove_prefix(end + 1);
  }
  // A line that already holds more than the limit cannot end well, whatever follows.
  if (!discarding_ && held_.size() - complete_ == kMaxLineLength + 1 && held_.back() != '\r')
    overrun();
  return lines_ - before;
}

void LineFramer::overrun() {
  held_.resize(complete_);
  discarding_ = true;
  overruns_.push_back(framed_++);
  ++lines_;
}

bool LineFramer::take(Line& line) {
  if (lines_ == 0) return false;
  if (!overruns_.empty() && overruns_.front() == taken_) {
    overruns_.pop_front();
    line.text.clear();
    line.overrun = true;
  } else {
    const std::size_t end = held_.find('\n', head_);
    std::size_t length = end - head_;
    if (length > 0 && held_[end - 1] == '\r') --length;
    line.text.assign(held_, head_, length);
    line.overrun = false;
    head_ = end + 1;
  }
  ++taken_;
  --lines_;
  // The bytes already taken go once they are most of the buffer.
  if (head_ == held_.size()) {
    held_.clear();
    head_ = complete_ = 0;
    if (held_.capacity() > kKeptRoom) std::string().swap(held_);
  } else if (head_ >= 4096 && head_ * 2 >= held_.size()) {
    held_.erase(0, head_);
    complete_ -= head_;
    head_ = 0;
  }
  return true;
}

}  // namespace remote
