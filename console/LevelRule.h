// The rule that every change of channel levels passes before anything reaches the board,
// whoever makes it: the operator's click and command box, and every remote command. The window
// knows only this interface; what the rule holds is supplied from outside.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "board/exceptions.h"
#include "board/registers.h"

namespace console {

// The 192 levels as 24 bank bytes: bit k of byte b is the level of channel 8b + k.
using BankBytes = std::array<std::uint8_t, board::kBankCount>;

// Every channel idles at level 1 and level 0 is the active one, so raising a channel to level 1
// never breaks a rule: a change that lowers no channel is written without asking.
class LevelRule {
 public:
  virtual ~LevelRule() = default;
  // Whether the rule can refuse anything now; while it cannot, changes are written exactly as
  // they are without it.
  virtual bool active() const = 0;
  // The banks (bit b: bank b) whose levels decide whether a change that lowers channels of the
  // banks lowering keeps the rule, those banks included.
  virtual std::uint32_t banksWatched(std::uint32_t lowering) const = 0;
  // Why the levels after may not follow the levels before; empty when they may. Only the banks
  // that the change lowers channels of, and the banks watched for them, need to hold their true
  // levels; the others may read as all 1 in both.
  virtual std::string refusal(const BankBytes& before, const BankBytes& after) const = 0;
};

// A change that the level rule refused: nothing of it was written.
class LevelRefused : public board::Exception {
 public:
  using Exception::Exception;
};

}  // namespace console
