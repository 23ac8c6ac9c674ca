// karven.exe as it starts: the command line, the application titled "KARVEN", the backend,
// KARVEN's window with its start-up sequence run, remote control when asked, the message loop.
#pragma once

#include <functional>
#include <memory>

#include "board/backend.h"
#include "board/discovery.h"
#include "console/MainUnit.h"
#include "ui/win32/win32_ui.h"

namespace app {

class Win32Program {
 public:
  // choice: which board of several the window drives. beforeWindow: what is done with the
  // application before the window and its start-up sequence are made.
  explicit Win32Program(board::BackendMaker makeBackend, const board::BoardChoice& choice = {},
                        const std::function<void(ui::Application&)>& beforeWindow = nullptr);
  Win32Program(const Win32Program&) = delete;
  Win32Program& operator=(const Win32Program&) = delete;
  ~Win32Program();

  ui::win32::Win32Application& application() { return application_; }
  board::Backend& backend() { return *backend_; }
  console::TMainForm& window() { return *MainForm; }
  // Shows KARVEN's window and serves it until it is closed; returns the exit status, 0.
  int run();
  // Serves with the window made but never shown, until it is closed; returns 0.
  int serve();

 private:
  ui::win32::Win32Application application_;
  std::unique_ptr<board::Backend> backend_;
  std::unique_ptr<console::TMainForm> MainForm;
};

// karven.exe's WinMain.
int RunWin32Program(board::BackendMaker makeBackend);

}  // namespace app
