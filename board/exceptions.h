// The failure classes of the platform: each carries its message text, which the error box shows.
#pragma once

#include <stdexcept>
#include <string>

namespace board {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure of the registry access object.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// Text that the text-to-integer conversion cannot read.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A sender of the wrong kind handed to an event handler.
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
};

}  // namespace board
