// karven-sim up to the first painted frame of KARVEN's window: exactly the objects that
// karven-sim builds, the "Simulated board" window beside KARVEN's included, and a filter on
// KARVEN's window that ends the message loop after its first paint with the status caption.
// Prints the moment of that frame; the process then ends as karven-sim does.
#include "app/board_view/board_view.h"
#include "bench/first_frame_filter.h"
#include "bench/frame_time.h"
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
  board_view::BoardView boardView(application, board, MainForm);
  bench::FirstFrameFilter filter(*ui::QtWidget(MainForm.form()), "C=");
  application.showMainForm(MainForm.form());
  boardView.showBeside(*ui::QtWidget(MainForm.form()));
  ui::QtWidget(MainForm.form())->activateWindow();
  application.run(MainForm.form());
  bench::PrintFrameTime();
  return 0;
}
