// KARVEN on Qt as karven and karven-sim build it: the application titled "KARVEN", the backend,
// KARVEN's window with its start-up sequence run and, where asked, the "Simulated board" window
// beside it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "board/backend.h"
#include "board/discovery.h"
#include "console/MainUnit.h"
#include "ui/qt/qt_ui.h"

namespace board_view {
class BoardView;
}

namespace app {

// What shows beside KARVEN's window: nothing, or what the simulated board holds.
enum class Beside { Nothing, BoardView };

class QtProgram {
 public:
  // The board view needs the simulated board's backend.
  // choice: which board of several the window drives. beforeWindow: what is done with the
  // application before the window and its start-up sequence are made. windowless: no window
  // is shown, and Qt needs no display.
  QtProgram(const std::string& name, board::BackendMaker makeBackend, Beside beside,
            const board::BoardChoice& choice = {},
            const std::function<void(ui::Application&)>& beforeWindow = nullptr,
            bool windowless = false);
  QtProgram(const QtProgram&) = delete;
  QtProgram& operator=(const QtProgram&) = delete;
  ~QtProgram();

  ui::QtApplication& application() { return application_; }
  board::Backend& backend() { return *backend_; }
  console::TMainForm& window() { return *MainForm; }

  // Shows KARVEN's window and what lies beside it; KARVEN's window is the active one, with the
  // keyboard in its command box, also where no window manager activates a new window.
  void show();
  // Serves the windows until KARVEN's is closed; returns the exit status, 0.
  int run();
  // Serves with no window shown until the program is told to end; returns 0.
  int serve();

 private:
  ui::QtApplication application_;
  std::unique_ptr<board::Backend> backend_;
  std::unique_ptr<console::TMainForm> MainForm;
  std::unique_ptr<board_view::BoardView> boardView_;
};

// A Qt program's main: its command line, the program, remote control when asked, the loop.
int RunQtProgram(int argc, char** argv, const std::string& name, board::BackendMaker makeBackend,
                 Beside beside);

}  // namespace app
