// A connection's error queue, in SCPI's form: `<code>,"<text>[;detail]"`, oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>

namespace remote {

// SCPI error codes used by remote control.
enum ErrorCode : int {
  kNoError = 0,
  kInvalidCharacter = -101,
  kSyntaxError = -102,
  kDataTypeError = -104,
  kParameterNotAllowed = -108,
  kMissingParameter = -109,
  kUndefinedHeader = -113,
  kDataOutOfRange = -222,
  kTooMuchData = -223,
  kIllegalParameterValue = -224,
  kHardwareError = -240,
  kHardwareMissing = -241,
  kDeviceSpecificError = -300,
  kQueueOverflow = -350,
  kInputBufferOverrun = -363,
};

// The standard text of a code: "Syntax error", "Data out of range".
const char* ErrorText(int code);

// A command that cannot be carried out, with its SCPI code and a detail for the operator.
class CommandError : public std::runtime_error {
 public:
  CommandError(int code, const std::string& detail) : std::runtime_error(detail), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// A command error (-100 to -199) ends the line: what follows it is not read.
inline bool IsCommandError(int code) { return code <= -100 && code >= -199; }

class ErrorQueue {
 public:
  static constexpr std::size_t kCapacity = 32;

  // Queues an error; a full queue keeps its oldest entries and its newest becomes -350.
  void push(int code, const std::string& detail = {});
  // Takes the oldest entry as `<code>,"<text>"`, or `0,"No error"` when empty.
  std::string next();
  std::size_t count() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  std::deque<std::string> entries_;
  bool overflowed_ = false;  // the newest entry is the -350 of a full queue
};

// The entry of an error: `-222,"Data out of range;channel 192 is outside 0 to 191"`. Quotes in
// the detail are doubled, as in any quoted string of the answers.
std::string FormatError(int code, const std::string& detail);

}  // namespace remote
