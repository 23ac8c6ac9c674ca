// The syntax of a program line: commands separated by ';'; a header of mnemonics separated by
// ':' (or a common command such as *IDN?), a leading ':' to start from the root, '?' at its end
// for a query; parameters after white space, separated by commas. Where in the command tree a
// header without the leading ':' starts is the command table's business (its current path).
#pragma once

#include <string_view>
#include <vector>

namespace remote {

struct Command {
  std::string_view header;                  // as sent, without a leading ':'
  bool rooted = false;                      // sent with a leading ':'
  std::vector<std::string_view> mnemonics;  // the header's nodes, without '?'
  bool common = false;                      // "*IDN?": one mnemonic, with its '*'
  bool query = false;
  std::vector<std::string_view> parameters;  // trimmed, not yet interpreted
};

// The commands of a line, split at ';'; empty ones (";;", a trailing ';') are left out.
std::vector<std::string_view> SplitCommands(std::string_view line);

// Reads one command. Raises CommandError -102 for a malformed header or parameter list.
Command ParseCommand(std::string_view text);

// Whether a mnemonic sent matches a table node such as "CHANnel": its long form or its short
// form (the capitals), in any case.
bool MatchesMnemonic(std::string_view sent, std::string_view node);

}  // namespace remote
