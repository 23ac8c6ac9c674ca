/*
 * Turns the text of a list such as (@3:5,0) into the numbers it names, here 3, 4, 5, 0.
 * ParseChannelList checks the brackets and the '@', then takes the comma-separated parts one at a
 * time, and Entry reads each number and holds it to the caller's range. Refusals leave as
 * CommandError, so a caller gets the whole list or nothing.
 */
#include "instrument/channel_list.h"

#include <string>

#include "instrument/error_queue.h"
#include "instrument/numbers.h"
#include "instrument/text.h"

namespace remote {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Empty text comes from "1,,2", "1," or an open range such as "3:". The value is looked at only
// once the kind is known to be Whole.
int Entry(std::string_view text, const ListItems& items) {
  text = Trim(text);
  if (text.empty())
    throw CommandError(kSyntaxError,
                       "an entry of the " + std::string(items.name) + " list is empty");
  const Number number = ParseNumber(text);
  const std::string range = " is outside 0 to " + std::to_string(items.last);
  switch (number.kind) {
    case Number::Kind::NotNumber:
      throw CommandError(kSyntaxError,
                         Quoted(text) + " in the " + items.name + " list is not a number");
    case Number::Kind::Fraction:
      throw CommandError(kIllegalParameterValue,
                         std::string(items.name) + " " + Excerpt(text) + " is not a whole number");
    case Number::Kind::TooLarge:
      throw CommandError(kDataOutOfRange, std::string(items.name) + " " + Excerpt(text) + range);
    case Number::Kind::Whole: break;
  }
  if (number.value < 0 || number.value > items.last)
    throw CommandError(kDataOutOfRange,
                       std::string(items.name) + " " + std::to_string(number.value) + range);
  return static_cast<int>(number.value);
}

}  // namespace

bool IsChannelList(std::string_view text) {
  text = Trim(text);
  return text.size() >= 2 && text[0] == '(' && Trim(text.substr(1)).starts_with('@');
}

std::vector<int> ParseChannelList(std::string_view text, const ListItems& items) {
  if (!IsChannelList(text))
    throw CommandError(kDataTypeError,
                       std::string("a ") + items.name + " list such as (@0:3) was expected");
  text = Trim(text);
  if (text.back() != ')')
    throw CommandError(kSyntaxError, std::string("the ") + items.name + " list has no ')'");
  // IsChannelList has found '(' and '@', so once both brackets are cut off and the rest is
  // trimmed, the '@' stands first.
  std::string_view body = Trim(text.substr(1, text.size() - 2));
  body.remove_prefix(1);  // the '@'
  if (Trim(body).empty())
    throw CommandError(kMissingParameter, std::string("the ") + items.name + " list is empty");

  std::vector<int> entries;
  while (true) {
    const std::size_t comma = body.find(',');
    const std::string_view part = body.substr(0, comma);
    const std::size_t colon = part.find(':');
    int first = 0;
    int last = 0;
    if (colon == std::string_view::npos) {
      first = last = Entry(part, items);
    } else {
      first = Entry(part.substr(0, colon), items);
      last = Entry(part.substr(colon + 1), items);
    }
    // Both ends count: 20:23 and 23:20 each give 3 + 1 = 4. The limit is checked before the
    // expansion, so a refused range adds nothing.
    const std::size_t count =
        static_cast<std::size_t>(first <= last ? last - first : first - last) + 1;
    if (entries.size() + count > kMaxListEntries)
      throw CommandError(kIllegalParameterValue, std::string("the ") + items.name +
                                                     " list has more than " +
                                                     std::to_string(kMaxListEntries) + " entries");
    const int step = first <= last ? 1 : -1;
    // The test for the end follows the push, so a single number is pushed once and 23:20 gives 23,
    // 22, 21, 20. Repeated entries are kept.
    for (int n = first;; n += step) {
      entries.push_back(n);
      if (n == last) break;
    }
    if (comma == std::string_view::npos) break;
    body.remove_prefix(comma + 1);
  }
  return entries;
}

}  // namespace remote
