// karven-sim: KARVEN on the built-in simulated board. Takes no command line.
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "console/SimRegistry.h"
#include "ui/qt/qt_ui.h"

int main() {
  ui::QtApplication application;
  application.setTitle("KARVEN");
  board::MemoryRegistryStore registry = console::SimRegistry();
  board::sim::SimBoard board(console::kSimBoardBase);
  console::TMainForm MainForm(application, registry, board);
  application.run(MainForm.form());
  return 0;
}
