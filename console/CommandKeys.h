// The command box's keys, one rule for the window and the front panel in a browser: + and -
// set the channel whose number the box holds to level 1 or 0, A, B and C (either case) toggle
// clock line 0, 1 or 2, and every other key is typed into the box.
#pragma once

namespace console {

struct CommandKey {
  enum class Kind { Typed, Channel, Clock };
  Kind kind = Kind::Typed;
  int value = 0;  // Channel: the level it sets; Clock: the line it toggles
};

CommandKey ReadCommandKey(char key);

}  // namespace console
