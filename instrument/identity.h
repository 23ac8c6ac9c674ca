// What the instrument calls itself: the four fields of *IDN?, which the front panel's page,
// LXI's identification document and the announcements on the network give as well.
#pragma once

#include <string>

namespace remote {

struct Identity {
  std::string manufacturer;
  std::string model;
  std::string serial;
  std::string firmware;
};

}  // namespace remote
