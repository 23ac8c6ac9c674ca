// karven-sim: KARVEN on the built-in simulated board, with the "Simulated board" window beside
// it showing what the board holds. Reads only the remote-control options.
#include "app/board_view/board_view.h"
#include "app/command_line.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "console/SimRegistry.h"
#include "ui/qt/qt_ui.h"

int main(int argc, char** argv) {
  remote::Options options;
  if (auto status = app::ReadCommandLine(argc, argv, "karven-sim", options)) return *status;
  ui::QtApplication application;
  application.setTitle("KARVEN");
  board::MemoryRegistryStore registry = console::SimRegistry();
  board::sim::SimBoard board(console::kSimBoardBase);
  console::TMainForm MainForm(application, registry, board);
  board_view::BoardView boardView(application, board, MainForm);
  application.showMainForm(MainForm.form());
  boardView.showBeside(*ui::QtWidget(MainForm.form()));
  // KARVEN's window is the active one, with the keyboard in its command box, also where no
  // window manager activates a new window.
  ui::QtWidget(MainForm.form())->activateWindow();
  auto remote = app::StartRemote(application, MainForm, options, "SIM");
  application.run(MainForm.form());
  return 0;
}
