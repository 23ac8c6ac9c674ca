// karven-sim: KARVEN on the built-in simulated board, with the "Simulated board" window beside
// it showing what the board holds.
#include "app/qt_program.h"
#include "board/sim/sim_backend.h"

int main(int argc, char** argv) {
  return app::RunQtProgram(argc, argv, "karven-sim", board::MakeBackend<board::sim::SimBackend>,
                           app::Beside::BoardView);
}
