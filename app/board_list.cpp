/*
 * Formats the boards found on the machine as text lines and passes the whole list to the output in
 * one call. A search that throws and a search that finds nothing both go to failure() and give
 * status 1, so information() gets a list with at least one line.
 */
#include "app/board_list.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "ui/ui.h"

namespace app {
namespace {

std::string Hex4(unsigned value) {
  // The mask keeps the text at six characters and a terminator, within the eight bytes: 0x12345
  // gives "0x2345".
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

}  // namespace

std::string BoardLine(const board::BoardRecord& board, const std::string& address, bool inUse) {
  std::string line =
      std::to_string(board.number) + " " + Hex4(board.base) + " " + Hex4(board.deviceId);
  if (!address.empty()) line += " " + address;
  if (inUse) line += " in use";
  return line;
}

int ListBoards(board::Backend& backend, ProgramOutput& output) {
  std::vector<board::BoardRecord> boards;
  try {
    boards = board::ListBoards(backend.registry());
  } catch (...) {
    output.failure(ui::FailureText(std::current_exception()));
    return 1;
  }
  if (boards.empty()) {
    output.failure(board::kBoardNotFound);
    return 1;
  }
  std::string text;
  for (const board::BoardRecord& board : boards)
    text += BoardLine(board, backend.address(board.record),
                      board.base != 0 && backend.inUse(board.base, board.record)) +
            "\n";
  output.information(text);
  return 0;
}

}  // namespace app
