/*
 * Keeps one owner number and its description: the first request wins, the owner may ask again, and
 * releasing a free lock succeeds.
 */
#include "instrument/lock.h"

namespace remote {

bool Lock::request(OwnerId who, const std::string& description) {
  if (owner_ == 0) {
    owner_ = who;
    description_ = description;
  }
  return owner_ == who;
}

bool Lock::release(OwnerId who) {
  if (owner_ != 0 && owner_ != who) return false;
  end(who);
  return true;
}

void Lock::end(OwnerId who) {
  if (owner_ != who) return;
  owner_ = 0;
  description_.clear();
}

}  // namespace remote
