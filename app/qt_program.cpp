#include "app/qt_program.h"

#include <vector>

#include "app/board_view/board_view.h"
#include "app/command_line.h"
#include "app/standard_streams.h"
#include "board/sim/sim_backend.h"

namespace app {

QtProgram::QtProgram(const std::string& name, board::BackendMaker makeBackend, Beside beside)
    : application_(name) {
  application_.setTitle("KARVEN");
  backend_ = makeBackend();
  MainForm =
      std::make_unique<console::TMainForm>(application_, backend_->registry(), backend_->ports());
  if (beside == Beside::BoardView)
    boardView_ = std::make_unique<board_view::BoardView>(
        application_, dynamic_cast<board::sim::SimBackend&>(*backend_).board(), *MainForm);
}

QtProgram::~QtProgram() = default;

void QtProgram::show() {
  application_.showMainForm(MainForm->form());
  if (!boardView_) return;
  boardView_->showBeside(*ui::QtWidget(MainForm->form()));
  ui::QtWidget(MainForm->form())->activateWindow();
}

int QtProgram::run() { return application_.run(MainForm->form()); }

int RunQtProgram(int argc, char** argv, const std::string& name, board::BackendMaker makeBackend,
                 Beside beside) {
  StandardStreams output(name);
  Options options;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto status = ReadCommandLine(arguments, output, options)) return *status;
  QtProgram program(name, makeBackend, beside);
  // A failure to listen is shown over the window, not before it.
  program.show();
  auto remote = StartRemote(program.application(), program.window(), options,
                            program.backend().serial(program.window().BoardBase), output);
  return program.run();
}

}  // namespace app
