// The command table of remote control and what each command does to the window and the board.
#pragma once

#include <string>

#include "console/MainUnit.h"
#include "remote/error_queue.h"
#include "remote/parser.h"

namespace remote {

// What a command acts on: the main window (and through it the board), the *IDN? serial and the
// connection's error queue.
struct Instrument {
  console::TMainForm& form;
  const std::string& serial;
  ErrorQueue& errors;
};

// Carries out one parsed command; a query's answer is appended to answer. Every parameter is
// checked before anything is written. Raises CommandError: -113 for a header not in the table,
// -108/-109 for too many or too few parameters, the parameter's error, -241 for a setting
// command after a failed start-up, -240 when the board fails.
void Execute(const Command& command, Instrument& instrument, std::string& answer);

}  // namespace remote
