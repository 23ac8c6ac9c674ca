// Line framing of a connection's byte stream: a line ends at LF (a CR right before it is part of
// the end), and a line longer than the input buffer is dropped up to its LF and reported once.
#pragma once

#include <cstddef>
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

class LineFramer {
 public:
  // Takes bytes in the order received; returns how many lines (or overruns) they completed.
  std::size_t feed(std::string_view bytes);
  // The oldest complete line, if any.
  bool take(Line& line);
  // Complete lines waiting to be taken.
  std::size_t lines() const { return lines_.size(); }
  // Bytes held: the complete lines waiting and the line still coming.
  std::size_t waiting() const { return waitingBytes_ + partial_.size(); }

 private:
  void endLine();

  std::string partial_;
  bool discarding_ = false;  // inside a line that overran: everything up to its LF goes
  std::deque<Line> lines_;
  std::size_t waitingBytes_ = 0;
};

}  // namespace remote
