/*
 * Turns a parsed JSON object from the page into one SCPI line, without running it. ActionOf looks
 * the action's name up in a table and hands the members to that row's function, which checks them
 * and builds the line. A toggle reads the level from the form at that moment, so the line asks for
 * a definite level rather than a flip. Each result fills just one of its three fields: a line, an
 * error to show, or a refusal.
 */
#include "transports/http/actions.h"

#include <exception>
#include <string_view>

#include "board/registers.h"
#include "console/CommandKeys.h"
#include "console/StrToInt.h"
#include "ui/ui.h"

namespace remote::http {
namespace {

// The pointer reaches into members, so it is good only while that map lives and keeps the entry.
const JsonValue* Member(const JsonObject& members, std::string_view name) {
  const auto found = members.find(std::string(name));
  return found == members.end() ? nullptr : &found->second;
}

ActionLine Refused(std::string text) {
  ActionLine action;
  action.refused = std::move(text);
  return action;
}

ActionLine Line(std::string line) {
  ActionLine action;
  action.line = std::move(line);
  return action;
}

// A whole number member from 0 to below end; nullptr when it is missing, text, or outside.
const JsonValue* Index(const JsonObject& members, std::string_view name, int end) {
  const JsonValue* value = Member(members, name);
  // A quoted number is text and is refused even when its digits would fit. The range check also
  // makes the callers' casts to int lossless.
  if (value == nullptr || value->isString || value->number < 0 || value->number >= end)
    return nullptr;
  return value;
}

// The level that a toggle sets: the other one than the window shows.
std::string Toggled(int level) { return level != 0 ? "0" : "1"; }

std::string ClockToggle(const console::TMainForm& form, int line) {
  return "CLOC " + Toggled(form.ClockLevel(line)) + ",(@" + std::to_string(line) + ")";
}

// {"action":"channel","channel":N}: the channel's indicator, clicked.
ActionLine ChannelAction(const JsonObject& members, const console::TMainForm& form) {
  const JsonValue* channel = Index(members, "channel", board::kChannelCount);
  // The text spells the range out, so it has to be kept in step with kChannelCount by hand.
  if (channel == nullptr) return Refused("The action names no channel from 0 to 191");
  return Line("CHAN " + Toggled(form.ChannelLevel(static_cast<int>(channel->number))) + ",(@" +
              std::to_string(channel->number) + ")");
}

// {"action":"clock","line":N}: the clock line's button, clicked.
ActionLine ClockAction(const JsonObject& members, const console::TMainForm& form) {
  const JsonValue* line = Index(members, "line", board::kClockLineCount);
  if (line == nullptr) return Refused("The action names no clock line from 0 to 2");
  return Line(ClockToggle(form, static_cast<int>(line->number)));
}

// {"action":"command","text":"13","key":"+"}: the window's command box, its text, then the key
// typed.
ActionLine CommandAction(const JsonObject& members, const console::TMainForm& form) {
  const JsonValue* text = Member(members, "text");
  const JsonValue* key = Member(members, "key");
  // Checked before the key is read, so a clock key needs a valid text too, although its line
  // ignores it. The key is exactly one byte.
  if (text == nullptr || !text->isString || key == nullptr || !key->isString ||
      key->text.size() != 1 || text->text.size() > 100)
    return Refused("The command names no text and key");
  // The window's box holds no control characters; nor does the page's.
  for (const char c : text->text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return Refused("The command box takes no control characters");
  const console::CommandKey command = console::ReadCommandKey(key->text[0]);
  switch (command.kind) {
    case console::CommandKey::Kind::Channel:
      // A text that StrToInt throws on is not a bad request: the failure goes into error, for the
      // page to show. current_exception has to be read inside the handler. The channel's range is
      // not checked here.
      try {
        return Line("CHAN " + std::to_string(command.value) + ",(@" +
                    std::to_string(console::StrToInt(text->text)) + ")");
      } catch (...) {
        ActionLine action;
        action.error = ui::FailureText(std::current_exception());
        return action;
      }
    case console::CommandKey::Kind::Clock: return Line(ClockToggle(form, command.value));
    case console::CommandKey::Kind::Typed: break;
  }
  return Refused("The command box takes +, -, A, B or C");
}

// LXI's identify control: no setting, so no lock stands in its way.
ActionLine IdentifyAction(const JsonObject& members, const console::TMainForm&) {
  const JsonValue* on = Index(members, "on", 2);
  if (on == nullptr) return Refused("The identify action is on 1 or 0");
  return Line(on->number != 0 ? "SYST:IDEN ON" : "SYST:IDEN OFF");
}

struct Action {
  std::string_view name;
  ActionLine (*line)(const JsonObject& members, const console::TMainForm& form);
};

// A new action needs a function and a row here; ActionOf stays as it is.
constexpr Action kActions[] = {
    {"channel", ChannelAction},
    {"clock", ClockAction},
    {"command", CommandAction},
    {"identify", IdentifyAction},
};

}  // namespace

ActionLine ActionOf(const JsonObject& members, const console::TMainForm& form) {
  const JsonValue* name = Member(members, "action");
  if (name == nullptr || !name->isString) return Refused("The action names no action");
  for (const Action& action : kActions)
    if (action.name == name->text) return action.line(members, form);
  // At most 40 bytes of the unknown name are echoed, which keeps the answer short whatever was
  // sent.
  return Refused("There is no action '" + name->text.substr(0, 40) + "'");
}

}  // namespace remote::http
