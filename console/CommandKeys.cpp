/*
 * A stateless switch turns one character into a kind and a value; a character without a case comes
 * back as Typed.
 */
#include "console/CommandKeys.h"

namespace console {

CommandKey ReadCommandKey(char key) {
  using Kind = CommandKey::Kind;
  switch (key) {
    case '+': return {Kind::Channel, 1};
    case '-': return {Kind::Channel, 0};
    case 'A':
    case 'a': return {Kind::Clock, 0};
    case 'B':
    case 'b': return {Kind::Clock, 1};
    case 'C':
    case 'c': return {Kind::Clock, 2};
    default: return {Kind::Typed, 0};
  }
}

}  // namespace console
