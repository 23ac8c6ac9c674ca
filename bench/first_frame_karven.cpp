// KARVEN's window up to its first painted frame, as karven and karven.exe build it: the main
// window and nothing beside it, here on the simulated board and its registry data. A filter on
// the window ends the message loop after its first paint with the status caption; the program
// prints the moment of that frame and then ends as KARVEN does when its window is closed.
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
  bench::FirstFrameFilter filter(*ui::QtWidget(MainForm.form()), "C=");
  application.run(MainForm.form());
  bench::PrintFrameTime();
  return 0;
}
