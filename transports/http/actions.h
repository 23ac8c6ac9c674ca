// The front panel's actions, each turned into the SCPI line that carries it out, as a remote
// client would send it: a channel's indicator toggles its channel, a clock button its line, and
// the command box's text and key do what they do in the window.
#pragma once

#include <map>
#include <string>

#include "console/MainUnit.h"
#include "transports/http/json.h"

namespace remote::http {

using JsonObject = std::map<std::string, JsonValue>;

// What one action of the page comes to.
struct ActionLine {
  std::string line;     // the SCPI line that carries it out; empty: nothing is run
  std::string error;    // not empty: what the page shows instead (the command box's number)
  std::string refused;  // not empty: no action of the page's; answered 400 with this text
};

// The action that the object's "action" member names, against what the window shows now.
ActionLine ActionOf(const JsonObject& members, const console::TMainForm& form);

}  // namespace remote::http
