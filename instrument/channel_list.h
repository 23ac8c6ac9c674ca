// Channel lists: (@13), (@13,15,20:23), (@23:20), white space allowed inside. The entries are
// channels, banks or clock lines, whichever the command addresses.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace remote {

// The most entries one list may expand to: every channel many times over, and still an answer
// that a client takes in one read.
inline constexpr std::size_t kMaxListEntries = 4096;

// What a list's entries are, for the errors that name them.
struct ListItems {
  const char* name;  // "channel", "bank", "clock line"
  int last;          // entries run from 0 to last
};

// Whether text is a channel list at all (starts with "(@" after white space).
bool IsChannelList(std::string_view text);

// The entries in list order, ranges expanded in their direction. Raises CommandError: -104
// when text is no list, -102 when it is malformed, -222 for an entry outside 0 to last (naming
// it and the range), -224 for more than kMaxListEntries entries.
std::vector<int> ParseChannelList(std::string_view text, const ListItems& items);

}  // namespace remote
