// The saved setups and channel labels at the program's start, the same in every program: the
// board's setups file read once start-up has succeeded, and --recall.
#pragma once

#include <memory>
#include <string>

#include "app/command_line.h"
#include "console/MainUnit.h"
#include "instrument/setup_store.h"
#include "ui/file_folder.h"
#include "ui/ui.h"

namespace app {

// The saved setups and labels of the board the program drives, in folder. After a start-up
// that succeeded the setups file is read if there is one, so that the labels show at once (a
// file that does not read is reported here, once); without a file nothing more is read. After
// a failed start-up there are none (nullptr): setting commands refuse anyway.
std::unique_ptr<remote::SetupStore> OpenSetups(ui::Application& application,
                                               console::TMainForm& form, ui::FileFolder& folder,
                                               const std::string& serial, ProgramOutput& output);

// --recall=N once start-up is done: puts setup N back, or reports why not as a remote
// failure is reported; the program goes on either way. After a failed start-up it only
// says, on standard error, that the setup was not recalled: no port is touched.
void RecallAtStart(ui::Application& application, console::TMainForm& form,
                   remote::SetupStore* setups, const Options& options, ProgramOutput& output);

}  // namespace app
