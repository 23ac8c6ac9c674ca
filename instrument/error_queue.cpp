/*
 * Turns numeric error codes into the text entries a client reads back and into the event register
 * bit each one sets. One table supplies text and bit, with fallbacks for codes it does not list.
 * The queue stores entries already formatted, so reading only moves them out, oldest first, and a
 * full queue marks the loss in its newest slot.
 */
#include "instrument/error_queue.h"

namespace remote {

namespace {

// Bits of the Standard Event Status Register that errors set.
constexpr std::uint8_t kQYE = 1 << 2;  // query error
constexpr std::uint8_t kDDE = 1 << 3;  // device-dependent error
constexpr std::uint8_t kEXE = 1 << 4;  // execution error
constexpr std::uint8_t kCME = 1 << 5;  // command error

struct ErrorInfo {
  int code;
  const char* text;
  std::uint8_t eventBit;
};

// A row added here reaches the text, the event bit and the list of codes together. The first row
// matching a code wins.
constexpr ErrorInfo kErrors[] = {
    {kNoError, "No error", 0},
    {kInvalidCharacter, "Invalid character", kCME},
    {kSyntaxError, "Syntax error", kCME},
    {kDataTypeError, "Data type error", kCME},
    {kParameterNotAllowed, "Parameter not allowed", kCME},
    {kMissingParameter, "Missing parameter", kCME},
    {kUndefinedHeader, "Undefined header", kCME},
    {kExecutionError, "Execution error", kEXE},
    {kCommandProtected, "Command protected", kEXE},
    {kTriggerIgnored, "Trigger ignored", kEXE},
    {kInitIgnored, "Init ignored", kEXE},
    {kSettingsConflict, "Settings conflict", kEXE},
    {kDataOutOfRange, "Data out of range", kEXE},
    {kTooMuchData, "Too much data", kEXE},
    {kIllegalParameterValue, "Illegal parameter value", kEXE},
    {kHardwareError, "Hardware error", kEXE},
    {kHardwareMissing, "Hardware missing", kEXE},
    {kMassStorageError, "Mass storage error", kEXE},
    {kDeviceSpecificError, "Device-specific error", kDDE},
    {kSelfTestFailed, "Self-test failed", kDDE},
    {kQueueOverflow, "Queue overflow", kDDE},
    {kInputBufferOverrun, "Input buffer overrun", kDDE},
    {kQueryUnterminated, "Query UNTERMINATED", kQYE},
};

const ErrorInfo* Find(int code) {
  for (const ErrorInfo& info : kErrors)
    if (info.code == code) return &info;
  return nullptr;
}

}  // namespace

const char* ErrorText(int code) {
  const ErrorInfo* info = Find(code);
  return info ? info->text : "Error";
}

std::uint8_t EventBit(int code) {
  // The table goes before the ranges, so a row may carry a bit its hundred would not give.
  if (const ErrorInfo* info = Find(code)) return info->eventBit;
  if (code <= -100 && code >= -199) return kCME;
  if (code <= -200 && code >= -299) return kEXE;
  if (code <= -300 && code >= -399) return kDDE;
  if (code <= -400 && code >= -499) return kQYE;
  // An unlisted code outside -100 to -499, such as a positive one, counts as device-dependent.
  return code == kNoError ? 0 : kDDE;
}

std::vector<int> ErrorCodes() {
  std::vector<int> codes;
  for (const ErrorInfo& info : kErrors)
    if (info.code != kNoError) codes.push_back(info.code);
  return codes;
}

std::string FormatError(int code, const std::string& detail) {
  std::string entry = std::to_string(code) + ",\"" + ErrorText(code);
  if (!detail.empty()) {
    entry += ';';
    for (char c : detail) {
      // Quotes are doubled so that the closing one stays recognisable: detail CH"1 is sent as
      // ;CH""1 before the final quote.
      if (c == '"') entry += '"';
      entry += c;
    }
  }
  entry += '"';
  return entry;
}

void ErrorQueue::push(int code, const std::string& detail) {
  if (entries_.size() < kCapacity) {
    entries_.push_back(FormatError(code, detail));
    overflowed_ = false;
    return;
  }
  if (!overflowed_) {
    // The newest entry gives way and the older ones stay; further errors are dropped until a read
    // makes room.
    entries_.back() = FormatError(kQueueOverflow, {});
    overflowed_ = true;
  }
}

std::string ErrorQueue::next() {
  if (entries_.empty()) return FormatError(kNoError, {});
  std::string entry = std::move(entries_.front());
  entries_.pop_front();
  // With a slot free again, a later overflow gets its own entry.
  overflowed_ = false;
  return entry;
}

std::string ErrorQueue::all() {
  // An empty queue still answers with the "No error" entry, not an empty string.
  if (entries_.empty()) return next();
  std::string joined;
  while (!entries_.empty()) {
    if (!joined.empty()) joined += ',';
    joined += next();
  }
  return joined;
}

}  // namespace remote
