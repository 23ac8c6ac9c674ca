// --list-boards: the boards of the machine as a script reads them, one line each.
#pragma once

#include <string>

#include "app/command_line.h"
#include "board/backend.h"
#include "board/discovery.h"

namespace app {

// --list-boards: a line for each record with an accepted Device ID, in stored order (number,
// base address, Device ID, the PCI address where the platform has one, "in use" while another
// program drives it), touching no port. Returns the exit status: 0, or 1 when there is no board
// (the discovery message goes to failure()).
int ListBoards(board::Backend& backend, ProgramOutput& output);
// The list's line of one board.
std::string BoardLine(const board::BoardRecord& board, const std::string& address, bool inUse);

}  // namespace app
