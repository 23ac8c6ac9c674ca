// What the programs share of their command line: the options read before any window exists,
// and remote control started once the main window has run its start-up.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "remote/options.h"
#include "remote/server.h"

namespace app {

// Reads the arguments into options. When the program must end here (--help, --version, an
// option error), prints what it has to say and returns the exit status: 0, or 2 after an error.
std::optional<int> ReadCommandLine(int argc, char** argv, const std::string& program,
                                   remote::Options& options);

// With --remote: listens for SCPI commands and prints the line that says where, or shows the
// failure in the error box and goes on without remote control. Without it: nothing, nullptr.
std::unique_ptr<remote::Server> StartRemote(ui::Application& application, console::TMainForm& form,
                                            const remote::Options& options, std::string serial);

}  // namespace app
