// The error boxes of a program's start, the same in every program. Nothing waits for the
// operator before every server is up: with a window the boxes are held while the program
// starts and shown once it serves; without a window each box's text goes to standard error at
// once.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "ui/ui.h"

namespace app {

// Before the program's window is made: where the boxes of its start go. window false: the
// texts, as the boxes would show them, go to output's standard error, "karven: TEXT", and no
// box is ever shown.
void RouteStartBoxes(ui::Application& application, ProgramOutput& output, bool window);

// Once every server is up: the boxes held so far, taken. From here boxes show at once again.
std::vector<std::string> EndHoldingBoxes(ui::Application& application);

// Shows each box in order; each waits for the operator while the servers serve. Returns false
// once stop says the program is to end (a box's loop ended by a signal), so no box follows.
template <typename Stop>
bool ShowBoxes(ui::Application& application, const std::vector<std::string>& texts, Stop stop) {
  for (const std::string& text : texts) {
    if (stop()) return false;
    application.showErrorBox(text);
  }
  return !stop();
}

}  // namespace app
