// A connection's error queue, in SCPI's form: `<code>,"<text>[;detail]"`, oldest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace remote {

// SCPI error codes used by remote control; ErrorText and EventBit give each one's standard text
// and the Standard Event Status bit it sets, from one list.
enum ErrorCode : int {
  kNoError = 0,
  kInvalidCharacter = -101,
  kSyntaxError = -102,
  kDataTypeError = -104,
  kParameterNotAllowed = -108,
  kMissingParameter = -109,
  kUndefinedHeader = -113,
  kExecutionError = -200,
  kCommandProtected = -203,
  kTriggerIgnored = -211,
  kInitIgnored = -213,
  kSettingsConflict = -221,
  kDataOutOfRange = -222,
  kTooMuchData = -223,
  kIllegalParameterValue = -224,
  kHardwareError = -240,
  kHardwareMissing = -241,
  kMassStorageError = -250,
  kDeviceSpecificError = -300,
  kSelfTestFailed = -330,
  kQueueOverflow = -350,
  kInputBufferOverrun = -363,
  kQueryUnterminated = -420,
};

// The standard text of a code: "Syntax error", "Data out of range".
const char* ErrorText(int code);
// The bit of the Standard Event Status Register that an error of this code sets: command
// errors (-1xx) CME, execution errors (-2xx) EXE, device errors (-3xx) DDE, query errors (-4xx)
// QYE; 0 for no error.
std::uint8_t EventBit(int code);
// Every code the server can queue, in the order of the list above; what the usage text and the
// manual list.
std::vector<int> ErrorCodes();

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
  // Takes every entry, oldest first, separated by commas; `0,"No error"` when empty.
  std::string all();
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
