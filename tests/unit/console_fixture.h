// The main window on the in-memory window layer and the simulated board, with every port access
// recorded and faults injectable between the window and the board; and the port accesses that
// the bank latch protocol prescribes, built from its select codes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "board/discovery.h"
#include "board/ports.h"
#include "board/registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "board/sim/sim_registry.h"
#include "tests/support/fake_ui.h"
#include "tests/support/port_probes.h"

namespace unit {

// Select codes of banks 0 to 23.
inline constexpr std::uint8_t kSelectCodes[24] = {0x11, 0x12, 0x14, 0x18, 0x21, 0x22, 0x24, 0x28,
                                                  0x41, 0x42, 0x44, 0x48, 0x91, 0x92, 0x94, 0x98,
                                                  0xA1, 0xA2, 0xA4, 0xA8, 0xC1, 0xC2, 0xC4, 0xC8};

// One bank write on a board that reads back what was written: the data byte, reads of port A
// until it matches, the six strobe writes to port C, port A back to idle.
inline std::vector<support::PortAccess> ExpectedBankWrite(std::uint16_t base, int bank,
                                                          std::uint8_t data, int reads = 1) {
  const std::uint32_t a = base + 0u;
  const std::uint32_t c = base + 2u;
  const std::uint8_t s = kSelectCodes[bank];
  std::vector<support::PortAccess> out = {support::Write(a, data)};
  for (int i = 0; i < reads; ++i) out.push_back(support::Read(a, data));
  for (std::uint8_t lines :
       {(s & 0x80) ^ 0x70, (s & 0xF0) ^ 0x70, s ^ 0x70, (s & 0xF0) ^ 0x70, (s & 0x80) ^ 0x70, 0x70})
    out.push_back(support::Write(c, lines));
  out.push_back(support::Write(a, 0xFF));
  return out;
}

// Registry data with one board record whose Base Address Register 2 reads bar2.
inline board::MemoryRegistryStore RegistryWithBoard(std::uint16_t bar2) {
  std::vector<std::uint8_t> record(64, 0);
  record[0x02] = 0x50;  // Device ID 0x0C50
  record[0x03] = 0x0C;
  record[0x18] = static_cast<std::uint8_t>(bar2);
  record[0x19] = static_cast<std::uint8_t>(bar2 >> 8);
  board::MemoryRegistryStore store;
  store.setDword(board::kParametersKey, board::kNumDevicesValue, 1);
  store.setBinary(board::kParametersKey, board::kCommonConfigValue, record);
  return store;
}

class ConsoleTest : public testing::Test {
 protected:
  explicit ConsoleTest(std::uint16_t base = board::sim::kSimBoardBase)
      : base_(base), registry_(RegistryWithBoard(base | 1)), board_(base) {
    app_.setTitle("KARVEN");
  }

  void start() { window_ = std::make_unique<console::TMainForm>(app_, registry_, faults_); }

  console::TMainForm& window() { return *window_; }
  support::FakeForm& form() { return support::fakeForm(window_->form()); }
  const std::vector<support::PortAccess>& accesses() const { return recorder_.accesses(); }
  int level(int channel) const { return window_->ChannelLabels[channel]->tag; }
  const ui::Bitmap& picture(int channel) const {
    return window_->ChannelImages[channel]->picture();
  }

  const std::uint16_t base_;
  support::FakeApplication app_;
  board::MemoryRegistryStore registry_;
  board::sim::SimBoard board_;
  support::RecordingPorts recorder_{board_};
  support::FaultyPorts faults_{recorder_};
  std::unique_ptr<console::TMainForm> window_;
};

// A window whose start-up went through; the recorded accesses start after it.
class StartedConsoleTest : public ConsoleTest {
 protected:
  void SetUp() override {
    start();
    ASSERT_TRUE(app_.errorBoxes.empty()) << app_.errorBoxes.front();
    ASSERT_TRUE(window_->started());
    recorder_.clear();
  }
};

}  // namespace unit
