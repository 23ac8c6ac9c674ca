#include "app/qt_program.h"

#include <vector>

#include "app/board_view/board_view.h"
#include "app/command_line.h"
#include "app/standard_streams.h"
#include "board/sim/sim_backend.h"

namespace app {

QtProgram::QtProgram(const std::string& name, board::BackendMaker makeBackend, Beside beside,
                     const board::BoardChoice& choice)
    : application_(name) {
  application_.setTitle("KARVEN");
  backend_ = makeBackend();
  board::Backend& backend = *backend_;
  MainForm = std::make_unique<console::TMainForm>(
      application_, backend.registry(), backend.ports(), choice,
      [&backend](std::size_t record) { return backend.address(record); });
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
  if (options.listBoards) return ListBoards(*makeBackend(), output);
  QtProgram program(name, makeBackend, beside, options.board);
  // A failure to listen is shown over the window, not before it.
  program.show();
  auto remote = StartRemote(program.application(), program.window(), options,
                            program.backend().serial(program.window().BoardBase), output);
  return program.run();
}

}  // namespace app
