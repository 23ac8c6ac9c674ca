/*
 * Turns bank levels into three 64-bit words with a set bit for each channel at level 0, so that
 * group checks become bit operations. take() builds the masks and tables that banksWatched() and
 * refusal() read, so a changed group list counts only after take() has run again.
 * DefinitionRefusal() uses none of that state and works from the channel list and levels it is
 * given.
 */
#include "instrument/exclusion.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

namespace remote {
namespace {

using Channels = std::array<std::uint64_t, 3>;

// Bank b is byte b % 8 of word b / 8, so on a little-endian machine the bank bytes are the
// words' own bytes.
Channels AtZero(const console::BankBytes& levels) {
  // Equal sizes keep the copy below inside both arrays.
  static_assert(sizeof(Channels) == sizeof(console::BankBytes));
  Channels zero{};
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(zero.data(), levels.data(), sizeof zero);
    // A channel at level 0 is a clear bit in its bank, so the complement marks it: bank byte 0xFE
    // becomes 0x01.
    for (std::uint64_t& word : zero) word = ~word;
  } else {
    // ~ works on a promoted int; the cast to an unsigned byte drops the high bits, which would
    // otherwise mark channels of the banks above.
    for (int bank = 0; bank < board::kBankCount; ++bank)
      zero[bank / 8] |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(~levels[bank]))
                        << (8 * (bank % 8));
  }
  return zero;
}

bool Any(const Channels& set) { return (set[0] | set[1] | set[2]) != 0; }

// Whether set holds two channels or more.
bool Several(const Channels& set) {
  int words = 0;
  for (std::uint64_t word : set) {
    if (word == 0) continue;
    // word & (word - 1) clears the lowest set bit, so a remainder means two channels in this word:
    // 0b0110 leaves 0b0100. Single channels in two different words count as well.
    if ((word & (word - 1)) != 0 || ++words > 1) return true;
  }
  return false;
}

// The lowest channel of set, which holds one.
int Lowest(const Channels& set) {
  for (int word = 0; word < 3; ++word)
    if (set[word] != 0) return 64 * word + std::countr_zero(set[word]);
  return -1;
}

Channels Both(const Channels& a, const Channels& b) {
  return {a[0] & b[0], a[1] & b[1], a[2] & b[2]};
}

Channels Without(const Channels& a, const Channels& b) {
  return {a[0] & ~b[0], a[1] & ~b[1], a[2] & ~b[2]};
}

// The channel must be 0 to 191; channel 70 is bit 6 of word 1.
Channels Only(int channel) {
  Channels set{};
  set[channel / 64] = std::uint64_t{1} << (channel % 64);
  return set;
}

// The lower number comes first, so the text does not depend on which channel was lowered.
std::string Pair(int first, int second) {
  if (first > second) std::swap(first, second);
  return "Channels " + std::to_string(first) + " and " + std::to_string(second);
}

}  // namespace

std::string BrokenGroupText(int group, int first, int second) {
  return Pair(first, second) + " of exclusion group " + std::to_string(group) +
         " would be at level 0 together";
}

std::string AlreadyBrokenText(int group, int first, int second) {
  return Pair(first, second) + " are at level 0 together, which exclusion group " +
         std::to_string(group) + " forbids";
}

// The binary search relies on each list being in ascending order.
std::string GroupNumbers(const ExclusionLists& groups, int channel, const char* separator) {
  std::string numbers;
  for (int n = 0; n < kExclusionGroupCount; ++n)
    if (std::binary_search(groups[n].begin(), groups[n].end(), channel))
      numbers += (numbers.empty() ? "" : separator) + std::to_string(n + 1);
  return numbers;
}

std::string GroupNote(const ExclusionLists& groups, int channel) {
  const std::string numbers = GroupNumbers(groups, channel, ", ");
  if (numbers.empty()) return {};
  const bool several = numbers.find(',') != std::string::npos;
  return (several ? "exclusion groups " : "exclusion group ") + numbers;
}

void ExclusionRule::take(const ExclusionLists& groups) {
  count_ = 0;
  groupsOf_.fill(0);
  for (int n = 0; n < kExclusionGroupCount; ++n) {
    // A group of fewer than two channels cannot be broken and takes no entry, so an index in
    // groups_ is not the group number: with only groups 1 and 4 defined, group 4 is at index 1.
    if (groups[n].size() < static_cast<std::size_t>(kMinGroupChannels)) continue;
    Group& group = groups_[count_++];
    group.number = n + 1;
    group.channels = {};
    group.banks = 0;
    for (int channel : groups[n]) {
      group.channels[channel / 64] |= std::uint64_t{1} << (channel % 64);
      group.banks |= 1u << (channel / 8);
      groupsOf_[channel] |= 1u << (count_ - 1);
    }
  }
  // Runs after all the group masks are complete. A group of channels 3 and 20 covers banks 0 and
  // 2, so each of those two banks watches both.
  for (int bank = 0; bank < board::kBankCount; ++bank) {
    watchedFrom_[bank] = 1u << bank;
    for (int i = 0; i < count_; ++i)
      if ((groups_[i].banks & (1u << bank)) != 0) watchedFrom_[bank] |= groups_[i].banks;
  }
}

std::uint32_t ExclusionRule::banksWatched(std::uint32_t lowering) const {
  std::uint32_t watched = lowering;
  // Bits beyond the last bank are masked off here because they would index past the table; they
  // still stay in the result.
  for (std::uint32_t left = lowering & ((1u << board::kBankCount) - 1); left != 0; left &= left - 1)
    watched |= watchedFrom_[std::countr_zero(left)];
  return watched;
}

std::string ExclusionRule::refusal(const console::BankBytes& before,
                                   const console::BankBytes& after) const {
  const Channels zeroAfter = AtZero(after);
  // Only channels that go to level 0 in this change count, so raising a channel is never refused,
  // even in a group that is already broken.
  const Channels lowered = Without(zeroAfter, AtZero(before));
  if (!Any(lowered)) return {};
  std::uint32_t candidates = 0;  // the groups of the lowered channels
  for (int word = 0; word < 3; ++word)
    for (std::uint64_t left = lowered[word]; left != 0; left &= left - 1)
      candidates |= groupsOf_[64 * word + std::countr_zero(left)];
  // The lowest bit goes first, so of several broken groups the one with the lowest number is
  // reported.
  for (; candidates != 0; candidates &= candidates - 1) {
    const Group& group = groups_[std::countr_zero(candidates)];
    const Channels loweredHere = Both(lowered, group.channels);  // never empty
    const Channels zero = Both(zeroAfter, group.channels);
    if (!Several(zero)) continue;
    // Names a channel that this change lowers and another one at level 0: with 2 already there and
    // 5 lowered, one is 5 and the other is 2. Several() has made sure that the other exists.
    const int one = Lowest(loweredHere);
    return BrokenGroupText(group.number, one, Lowest(Without(zero, Only(one))));
  }
  return {};
}

// Reports the first two listed channels that are at level 0. The list must hold no repeats, since
// a channel listed twice would pair with itself.
std::string DefinitionRefusal(int group, const std::vector<int>& channels,
                              const console::BankBytes& levels) {
  const Channels zero = AtZero(levels);
  int first = -1;
  for (int channel : channels) {
    if (!Any(Both(zero, Only(channel)))) continue;
    if (first < 0) {
      first = channel;
    } else {
      return AlreadyBrokenText(group, first, channel);
    }
  }
  return {};
}

}  // namespace remote
