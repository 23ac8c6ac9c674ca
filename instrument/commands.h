// The command table of remote control and what each command does to the window, the board and
// the client's status registers.
#pragma once

#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "instrument/lock.h"
#include "instrument/parser.h"
#include "instrument/status.h"

namespace remote {

// What a command acts on: the shared instrument, and the client that sent it.
struct Context {
  Instrument& instrument;
  Status& status;
  OwnerId client;
  const std::string& description;  // the client's peer address, for the lock
  bool messageAvailable;           // answers of earlier queries of the line wait
};

// Carries out one parsed command; a query's answer is appended to answer. Every parameter is
// checked before anything is written. Raises CommandError: -113 for a header not in the table,
// -108/-109 for too many or too few parameters, -203 for a setting command while another
// client holds the lock, the parameter's error, -241 for a setting command after a failed
// start-up, -240 when the board fails.
void Execute(const Command& command, Context& context, std::string& answer);

// Every command of the table as the manual shows it, in the table's order: its header in the
// standard's notation and its parameters, "CHANnel[:LEVel] 0|1|OFF|ON,(@list)".
std::vector<std::string> CommandSynopses();

}  // namespace remote
