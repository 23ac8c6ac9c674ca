// KARVEN's main window: the channel grid, the clock buttons, the command box, the start-up
// sequence that brings board and window into their initial state, and the operator's commands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/discovery.h"
#include "board/ports.h"
#include "board/registers.h"
#include "board/registry.h"
#include "console/LevelPictures.h"
#include "console/LevelRule.h"
#include "ui/ui.h"

namespace console {

// How many reads of port A a bank write waits for the data byte to come back. A board
// answers at the first read; the bound only stops a port that never does from hanging the
// window.
inline constexpr int kReadBackLimit = 1000;

// Binary digits of value, most significant first, at least digits of them.
std::string IntToBin(std::uint32_t value, unsigned digits);

class TMainForm {
 public:
  // Creates the window from its design and runs the start-up sequence; a start-up failure is
  // shown in the error box and the window is left as far as start-up got. choice: the board
  // that discovery takes, of several in the machine; addressOf names the records' functions.
  TMainForm(ui::Application& application, board::RegistryStore& registry, board::PortBackend& ports,
            board::BoardChoice choice = {}, board::RecordAddress addressOf = {});
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  ui::Form& form() { return *form_; }
  ui::Application& application() { return application_; }

  // Hooks that run before each of the operator's commands at the window (a click on an
  // indicator, a command key, a clock button), so that work running on its own (a scan) ends
  // before the operator's command takes effect: the person at the bench always wins. Returns
  // the number that removes it.
  int addOperatorHook(std::function<void()> hook) {
    operatorHooks_.emplace_back(++lastOperatorHook_, std::move(hook));
    return lastOperatorHook_;
  }
  void removeOperatorHook(int id) {
    std::erase_if(operatorHooks_, [id](const auto& hook) { return hook.first == id; });
  }

  // Components of the window's design, in declaration order.
  ui::Panel* ControlPanel = nullptr;
  ui::Panel* DIOPanel = nullptr;
  ui::Edit* CommandEdit = nullptr;
  const std::array<ui::Bitmap, 2>& LevelImages = LevelPictures();
  ui::SpeedButton* ClockButton2 = nullptr;
  ui::SpeedButton* ClockButton1 = nullptr;
  ui::SpeedButton* ClockButton0 = nullptr;

  void FormCreate(ui::Control* Sender);
  void CommandEditKeyPress(ui::Control* Sender, char& Key);
  void DIOImageClick(ui::Control* Sender);
  void ClockButtonClick(ui::Control* Sender);

  // Operations of the start-up sequence and the commands.
  void BuildChannelGrid();
  void ShowStatusCaption();
  // Latches the current levels of bank 0 to 23 into the multiplexer.
  void WriteBank(int bank);
  // Drives clock line 0 to 2 from its button: low while down, high while up.
  void WriteClockLine(int line);

  // The window's state, filled once by start-up.
  std::uint16_t BoardBase = 0;
  std::vector<ui::Bitmap> LevelBitmaps;
  std::vector<ui::Picture*> ChannelImages;
  std::vector<ui::Label*> ChannelLabels;  // a label's tag is its channel's level
  std::vector<ui::SpeedButton*> ClockButtons;

  // Commands of remote control, through the same level tags, WriteBank, pictures and clock
  // buttons as the operator's. Each bank with a non-zero mask gets the masked bits of its levels
  // byte (bit k = channel 8b+k) and is written once, in ascending bank order, even when nothing
  // changes. A bank write that fails leaves the banks before it written, puts the failing bank's
  // levels back, writes no later bank and raises the failure. While a level rule is active, a
  // change it refuses raises LevelRefused with nothing written, and the banks are written so
  // that no moment between two bank writes breaks the rule: first the banks whose changes only
  // raise channels to level 1, then the others, each in ascending order; where even that order
  // would pass through a state the rule refuses, the banks that raise some channels and lower
  // others are written twice, their raises with the first group and their lowerings after.
  void SetChannelLevels(const std::array<std::uint8_t, board::kBankCount>& mask,
                        const std::array<std::uint8_t, board::kBankCount>& levels);
  // Sets each clock line whose bit is in lines: low (button down) where its bit of low is set,
  // high (button up) where not; writes each once, line 0 first. A line that fails keeps its
  // button where it was, no later line is written, and the failure is raised.
  void SetClockLines(std::uint8_t lines, std::uint8_t low);
  // Every channel to level 1 and every clock line high, written as start-up writes them.
  void ResetLevels();
  // A channel's label, which its indicator shows as its hint and assistive technology reads
  // as its description; empty: none. Nothing changes before the grid is built.
  void SetChannelDescription(int channel, const std::string& label);
  // What the window shows: a channel's level (1 before the grid exists, the level it starts
  // with), a bank's levels byte, a clock line's level (1: high, button up).
  int ChannelLevel(int channel) const;
  std::uint8_t BankLevels(int bank) const;
  int ClockLevel(int line) const;

  // The rule every change of levels passes, the operator's and remote control's alike;
  // nullptr: none. It must stay alive while the window takes commands.
  void setLevelRule(const LevelRule* rule) { levelRule_ = rule; }
  // The levels that the window shows now, as bank bytes.
  BankBytes PresentBanks() const;
  // Why the level rule would refuse setting the masked channels to levels, as SetChannelLevels
  // takes them; empty when it would carry them out (also with no rule). Nothing is written.
  std::string LevelRefusal(const BankBytes& mask, const BankBytes& levels) const;

  // True once every start-up step has run; until then clicks do nothing.
  bool started() const { return started_; }
  // The text the error box showed when start-up failed; empty after a start-up that succeeded.
  const std::string& startupFailure() const { return startupFailure_; }
  // True while the latest write of at least one bank never read back: that bank's outputs may
  // not be what the window shows.
  bool readBackFailed() const { return readBackFailures_ != 0; }

 private:
  void createDesign();
  void SetChannelLevel(int channel, int level);
  // The level-to-picture rule, and what a screen reader says of the indicator: one path for
  // the operator's commands and remote control's.
  void ShowChannelLevel(int channel);
  void ToggleClockButton(int line);
  void OperatorWins();
  // Raises LevelRefused when the active rule refuses the change from before to after.
  void CheckLevelRule(const BankBytes& before, const BankBytes& after) const;
  // Reads the levels of the banks in banks (bit b: bank b) into levels.
  void ReadBanks(BankBytes& levels, std::uint32_t banks) const;
  // The levels before and after a change of the masked channels to levels, true in the banks
  // that the rule needs to judge it; all 1 elsewhere. changed: the banks that mask reaches (bit
  // b: bank b). Returns the banks in which the change lowers a channel: without any, the rule
  // has nothing to judge.
  std::uint32_t RuledLevels(const BankBytes& mask, const BankBytes& levels, std::uint32_t changed,
                            BankBytes& before, BankBytes& after) const;

  ui::Application& application_;
  board::RegistryStore& registry_;
  board::BoardChoice choice_;
  board::RecordAddress addressOf_;
  board::Ports ports_;
  std::unique_ptr<ui::Form> form_;
  bool started_ = false;
  std::string startupFailure_;
  std::vector<std::pair<int, std::function<void()>>> operatorHooks_;
  int lastOperatorHook_ = 0;
  std::uint32_t readBackFailures_ = 0;  // bit b: bank b's latest write never read back
  const LevelRule* levelRule_ = nullptr;
};

}  // namespace console
