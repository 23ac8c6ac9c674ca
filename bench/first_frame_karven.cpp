// KARVEN's window up to its first painted frame, as karven starts it: the main window and
// nothing beside it, here on the simulated board. A filter on the window ends the message loop
// after its first paint with the status caption; the program prints the moment of that frame
// and then ends as KARVEN does when its window is closed.
#include "app/qt_program.h"
#include "bench/first_frame_filter.h"
#include "bench/frame_time.h"
#include "board/sim/sim_backend.h"

int main() {
  app::QtProgram program("karven", board::MakeBackend<board::sim::SimBackend>, app::Beside::Nothing);
  bench::FirstFrameFilter filter(*ui::QtWidget(program.window().form()), "C=");
  program.show();
  program.run();
  bench::PrintFrameTime();
  return 0;
}
