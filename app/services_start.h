// The program's services once its window is made, before any box of the start is shown:
// the user's configuration folder, the saved setups read after a start-up that succeeded,
// --recall, and remote control.
#pragma once

#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/remote_start.h"
#include "console/MainUnit.h"
#include "instrument/setup_store.h"
#include "ui/file_folder.h"
#include "ui/ui.h"

namespace app {

// What the services hold while the program's loop runs; they end in the reverse order.
struct Services {
  std::unique_ptr<ui::FileFolder> folder;
  std::unique_ptr<remote::SetupStore> setups;  // nullptr after a failed start-up
  std::unique_ptr<RemoteControl> remote;       // nullptr without remote control
};

// serial: the board's, as *IDN? gives it, which names its setups file.
Services StartServices(ui::Application& application, console::TMainForm& form,
                       const Options& options, const std::string& serial, ProgramOutput& output);

}  // namespace app
