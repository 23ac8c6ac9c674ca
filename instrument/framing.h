// Line framing of a connection's byte stream: a line ends at LF (a CR right before it is part of
// the end), and a line longer than the input buffer is dropped up to its LF and reported once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace remote {

// The longest line taken, without its CR LF or LF. A longer one is an input buffer overrun.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;

struct Line {
  std::string text;      // without the line end
  bool overrun = false;  // the line was longer than kMaxLineLength and is dropped; text is empty
};

// The lines wait as the bytes that came, line ends included, in one buffer: an empty line costs
// its one byte and nothing more.
class LineFramer {
 public:
  // Takes bytes in the order received; returns how many lines (or overruns) they completed.
  std::size_t feed(std::string_view bytes);
  // The oldest complete line, if any.
  bool take(Line& line);
  // Complete lines waiting to be taken.
  std::size_t lines() const { return lines_; }
  // Bytes held: the complete lines waiting, with their line ends, and the line still coming.
  std::size_t waiting() const { return held_.size() - head_; }

 private:
  void overrun();

  std::string held_;  // from head_ on: the waiting lines, then the line still coming
  std::size_t head_ = 0;
  std::size_t complete_ = 0;  // where the line still coming starts in held_
  bool discarding_ = false;   // inside a line that overran: everything up to its LF goes
  std::size_t lines_ = 0;
  // An overrun holds no bytes: the waiting lines that overran are known by their number.
  std::uint64_t framed_ = 0;
  std::uint64_t taken_ = 0;
  std::deque<std::uint64_t> overruns_;
};

}  // namespace remote
