/*
 * Formats errors as quoted SCPI entries and keeps them in a bounded queue. Entries are stored as
 * finished text, so push() formats and next() just hands the text out. Once the queue overflows,
 * further errors are dropped until an entry is taken or the queue is cleared.
 */
#include "remote/error_queue.h"

namespace remote {

const char* ErrorText(int code) {
  switch (code) {
    case kNoError: return "No error";
    case kInvalidCharacter: return "Invalid character";
    case kSyntaxError: return "Syntax error";
    case kDataTypeError: return "Data type error";
    case kParameterNotAllowed: return "Parameter not allowed";
    case kMissingParameter: return "Missing parameter";
    case kUndefinedHeader: return "Undefined header";
    case kDataOutOfRange: return "Data out of range";
    case kTooMuchData: return "Too much data";
    case kIllegalParameterValue: return "Illegal parameter value";
    case kHardwareError: return "Hardware error";
    case kHardwareMissing: return "Hardware missing";
    case kDeviceSpecificError: return "Device-specific error";
    case kQueueOverflow: return "Queue overflow";
    case kInputBufferOverrun: return "Input buffer overrun";
    default: return "Error";
  }
}

std::string FormatError(int code, const std::string& detail) {
  std::string entry = std::to_string(code) + ",\"" + ErrorText(code);
  if (!detail.empty()) {
    entry += ';';
    for (char c : detail) {
      // A quote is written twice, so a"b becomes a""b and cannot be mistaken for the closing
      // quote.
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
    // clear() leaves this flag set; without the reset here, the next overflow would drop errors
    // with no -350.
    overflowed_ = false;
    return;
  }
  if (!overflowed_) {
    entries_.back() = FormatError(kQueueOverflow, {});
    overflowed_ = true;
  }
}

std::string ErrorQueue::next() {
  if (entries_.empty()) return FormatError(kNoError, {});
  std::string entry = std::move(entries_.front());
  entries_.pop_front();
  overflowed_ = false;
  return entry;
}

}  // namespace remote
