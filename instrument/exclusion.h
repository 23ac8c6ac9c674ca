// Exclusion groups: sets of channels of which at most one may be at level 0 at any moment (two
// supplies onto one node, both sides of an H-bridge). Every channel idles at level 1, so level 0
// is a group's active level. The rule is the window's level rule: every change passes it,
// whoever makes it, and the window writes a change of several banks so that no moment between
// two bank writes breaks it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/LevelRule.h"

namespace remote {

inline constexpr int kExclusionGroupCount = 32;  // groups 1 to 32
inline constexpr int kMinGroupChannels = 2;

// Each group's channels in ascending order, without repeats; index 0 is group 1. Empty: the
// group is not defined.
using ExclusionLists = std::array<std::vector<int>, kExclusionGroupCount>;

// What the refusals say: the group and two of its channels at level 0 together.
std::string BrokenGroupText(int group, int first, int second);
std::string AlreadyBrokenText(int group, int first, int second);

// The numbers of the groups a channel belongs to, in ascending order, separated by
// separator: "1,4"; empty for none.
std::string GroupNumbers(const ExclusionLists& groups, int channel, const char* separator = ",");

// The groups a channel belongs to, as its hint and screen readers say it: "exclusion group 3",
// "exclusion groups 1, 4"; empty for none.
std::string GroupNote(const ExclusionLists& groups, int channel);

class ExclusionRule final : public console::LevelRule {
 public:
  // Takes the groups as they now are.
  void take(const ExclusionLists& groups);

  bool active() const override { return count_ > 0; }
  std::uint32_t banksWatched(std::uint32_t lowering) const override;
  // Refuses a change that leaves two channels of a group at level 0 where it lowers one of
  // them: this is the one check that every change of levels passes, a scan's steps included.
  std::string refusal(const console::BankBytes& before,
                      const console::BankBytes& after) const override;

 private:
  using Channels = std::array<std::uint64_t, 3>;  // bit c % 64 of word c / 64: channel c
  struct Group {
    int number = 0;
    Channels channels{};
    std::uint32_t banks = 0;  // the banks of its channels
  };
  std::array<Group, kExclusionGroupCount> groups_{};
  int count_ = 0;
  // Bit i: groups_[i] holds the channel. A change lowers one channel or a few, so only their
  // groups are looked at.
  std::array<std::uint32_t, board::kChannelCount> groupsOf_{};
  // The banks of every group that holds a channel of the bank, the bank included.
  std::array<std::uint32_t, board::kBankCount> watchedFrom_{};
};

// Why channels may not form group n (1 to 32) while the levels are as they are; empty when
// they may.
std::string DefinitionRefusal(int group, const std::vector<int>& channels,
                              const console::BankBytes& levels);

}  // namespace remote
