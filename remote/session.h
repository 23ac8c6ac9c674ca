// One client's conversation: its byte stream framed into lines, each line carried out whole,
// the answers of its queries, and its own error queue.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/MainUnit.h"
#include "remote/error_queue.h"
#include "remote/framing.h"

namespace remote {

class Session {
 public:
  // serial: the serial number field of *IDN?.
  Session(console::TMainForm& form, std::string serial);

  // Takes received bytes; returns how many lines they completed.
  std::size_t feed(std::string_view bytes) { return framer_.feed(bytes); }
  // Complete lines waiting, and every byte held (waiting lines and the line still coming).
  std::size_t lines() const { return framer_.lines(); }
  std::size_t waiting() const { return framer_.waiting(); }

  // Carries out the oldest complete line and appends its answers to answer. False when no
  // line waits.
  bool runLine(std::string& answer);
  // Carries out one line (without its line end): the answers of its queries, joined by ';' and
  // ended by LF, go to answer; nothing when it has no query that answered. Never raises for
  // what a client sends.
  void execute(std::string_view line, std::string& answer);

  ErrorQueue& errors() { return errors_; }

 private:
  console::TMainForm& form_;
  std::string serial_;
  LineFramer framer_;
  ErrorQueue errors_;
  Line line_;
};

}  // namespace remote
