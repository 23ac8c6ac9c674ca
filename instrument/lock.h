// The instrument's one exclusive lock: while a client holds it, the setting commands of every
// other client are refused, so two scripts on one multiplexer cannot overwrite each other's
// outputs. The operator at the window is never locked out. Any transport's client can hold it:
// an owner is a number the instrument gave out and a description for the others' errors.
#pragma once

#include <cstdint>
#include <string>

namespace remote {

// Names a client of the instrument; 0 is nobody.
using OwnerId = std::uint64_t;

class Lock {
 public:
  // Grants the lock to who when nobody holds it; true when who holds it afterwards.
  bool request(OwnerId who, const std::string& description);
  // Gives the lock back; false (and nothing changes) when someone else holds it.
  bool release(OwnerId who);
  // The client is gone: a lock it held ends.
  void end(OwnerId who);

  bool held() const { return owner_ != 0; }
  // Whether the lock keeps who from setting anything.
  bool refuses(OwnerId who) const { return owner_ != 0 && owner_ != who; }
  OwnerId owner() const { return owner_; }
  // The owner's description, such as its peer address "127.0.0.1:45678"; empty when free.
  const std::string& description() const { return description_; }

 private:
  OwnerId owner_ = 0;
  std::string description_;
};

}  // namespace remote
