// Direct port access as the tests see it: a recording of what was granted and which accesses
// were made.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "board/linux/direct_ports.h"

namespace linuxtest {

class FakeDirectPorts final : public board::sysfs::DirectPorts {
 public:
  bool rawIo = false;
  int grantError = 0;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> grants;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> outs;
  std::vector<std::uint16_t> ins;
  std::uint8_t inValue = 0x70;

  bool permitted() override { return rawIo; }
  int grant(std::uint16_t first, std::uint16_t count) override {
    grants.emplace_back(first, count);
    return grantError;
  }
  void out(std::uint16_t port, std::uint8_t value) override { outs.emplace_back(port, value); }
  std::uint8_t in(std::uint16_t port) override {
    ins.push_back(port);
    return inValue;
  }
};

}  // namespace linuxtest
