// The command table of remote control and what each command does to the window, the board and
// the client's status registers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "instrument/instrument.h"
#include "instrument/lock.h"
#include "instrument/parser.h"
#include "instrument/status.h"

namespace remote {

// What *WAI and *OPC? ask while an overlapped command of the client is under way: the client's
// later commands wait until it is done (and *OPC? then answers 1).
enum class Hold { None, Wait, Answer };

// What a command acts on: the shared instrument, and the client that sent it.
struct Context {
  Instrument& instrument;
  Status& status;
  OwnerId client;
  const std::string& description;  // the client's peer address, for the lock
  bool messageAvailable;           // answers of earlier queries of the line wait
  bool frontPanel = false;         // the operator's page: its changes end a scan first
  Hold hold = Hold::None;          // set by *WAI and *OPC? for the session
};

// The current path through a line, as IEEE 488.2 and SCPI define it: a header after ';' without
// a leading ':' starts at the nodes of the previous command's header without its last one, so
// that "STAT:QUES:ENAB 512;PTR 512" reaches STATus:QUEStionable:PTRansition. Optional nodes left
// out count as written ("STAT:OPER?" sets STATus:OPERation). Each line starts at the root;
// common commands neither use nor change it.
struct HeaderPath {
  std::vector<std::string_view> nodes;  // the table's own nodes, long form
  std::string after;                    // the header that set it, as sent, for the errors
  void clear() {
    nodes.clear();
    after.clear();
  }
};

// Carries out one parsed command at the current path, which it then moves on; a query's answer
// is appended to answer. A header not found at the path is looked up from the root, so that
// lines naming every header in full work too. Every parameter is checked before anything is
// written. Raises CommandError: -113 for a header found neither way, -108/-109 for too many or
// too few parameters, -203 for a setting command while another client holds the lock, the
// parameter's error, -241 for a setting command after a failed start-up, -240 when the board
// fails.
void Execute(const Command& command, HeaderPath& path, Context& context, std::string& answer);

// Puts setup n (0 to 9) of setups back, as *RCL n does: every bank written once with its
// read-back, then every clock line. Raises CommandError as *RCL does: -241 after a failed
// start-up, -224 for a setup never saved, -240 naming a bank that does not read back, -250
// when the setups cannot be read.
// The setup's scan settings become scan's, where scan is given.
void RecallSetup(console::TMainForm& form, ScanSettings* scan, SetupStore& setups, int n);

// Every command of the table as the manual shows it, in the table's order: its header in the
// standard's notation and its parameters, "CHANnel[:LEVel] 0|1|OFF|ON,(@list)".
std::vector<std::string> CommandSynopses();

}  // namespace remote
