// The little JSON the front panel speaks: its state goes out as an object of strings and
// booleans, and an action comes in as one flat object of strings and whole numbers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace remote::http {

// A JSON string literal of text, quotes included. Besides what JSON must escape, <, > and &
// are escaped too, so the text stays inert wherever a page puts it.
std::string JsonString(std::string_view text);

// One member's value: a string, or a whole number (held as text in number, exact).
struct JsonValue {
  bool isString = false;
  std::string text;  // a string's value, or the number as written
  std::int64_t number = 0;
};

// A flat JSON object: strings and whole numbers only, no nesting, no duplicate names, nothing
// after it but blanks. nullopt for anything else.
std::optional<std::map<std::string, JsonValue>> ReadFlatObject(std::string_view text);

}  // namespace remote::http
