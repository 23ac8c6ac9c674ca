// karven-sim up to the first painted frame of KARVEN's window: karven-sim's own start-up, the
// "Simulated board" window beside KARVEN's included, and a filter on KARVEN's window that ends
// the message loop after its first paint with the status caption. Prints the moment of that
// frame; the process then ends as karven-sim does.
#include "app/qt_program.h"
#include "bench/first_frame_filter.h"
#include "bench/frame_time.h"
#include "board/sim/sim_backend.h"

int main() {
  app::QtProgram program("karven-sim", board::MakeBackend<board::sim::SimBackend>,
                         app::Beside::BoardView);
  bench::FirstFrameFilter filter(*ui::QtWidget(program.window().form()), "C=");
  program.show();
  program.run();
  bench::PrintFrameTime();
  return 0;
}
