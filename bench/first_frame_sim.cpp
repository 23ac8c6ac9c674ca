// karven-sim up to its first painted frame: exactly the objects that karven-sim builds, and a
// filter on the main window that ends the message loop after the window's first paint with its
// status caption. Prints the moment of that frame; the process then ends as karven-sim does
// when its window is closed.
#include "bench/frame_time.h"
#include "bench/first_frame_filter.h"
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
  bench::FirstFrameFilter filter(*ui::QtWidget(MainForm.form()), "C=");
  application.run(MainForm.form());
  bench::PrintFrameTime();
  return 0;
}
