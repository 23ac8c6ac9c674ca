#include "app/qt_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <vector>

#include "app/board_list.h"
#include "app/board_view/board_view.h"
#include "app/command_line.h"
#include "app/services_start.h"
#include "app/standard_streams.h"
#include "app/start_boxes.h"
#include "board/sim/sim_backend.h"

namespace app {

QtProgram::QtProgram(const std::string& name, board::BackendMaker makeBackend, Beside beside,
                     const board::BoardChoice& choice,
                     const std::function<void(ui::Application&)>& beforeWindow, bool windowless)
    : application_(name, windowless) {
  application_.setTitle("KARVEN");
  if (beforeWindow) beforeWindow(application_);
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

int QtProgram::serve() { return application_.serve(); }

namespace {

// SIGTERM ends the loop as closing the window does, so that remote control's end runs (the
// portmapper's registration is removed): the handler only writes a byte to a pipe, which the
// loop reads.
int terminatePipe[2] = {-1, -1};
volatile std::sig_atomic_t terminated = 0;

void OnTerminate(int) {
  terminated = 1;
  const char byte = 't';
  [[maybe_unused]] const ssize_t n = write(terminatePipe[1], &byte, 1);
}

class TerminateOnSignal {
 public:
  TerminateOnSignal() {
    if (pipe2(terminatePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(terminatePipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
      char byte;
      while (read(terminatePipe[0], &byte, 1) > 0) {
      }
      // Every loop ends, an error box's too: quit() would leave a modal box open.
      QApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &previous_);
  }
  TerminateOnSignal(const TerminateOnSignal&) = delete;
  TerminateOnSignal& operator=(const TerminateOnSignal&) = delete;
  ~TerminateOnSignal() {
    if (!notifier_) return;
    sigaction(SIGTERM, &previous_, nullptr);
    notifier_.reset();
    close(terminatePipe[0]);
    close(terminatePipe[1]);
    terminatePipe[0] = terminatePipe[1] = -1;
  }

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previous_ {};
};

}  // namespace

int RunQtProgram(int argc, char** argv, const std::string& name, board::BackendMaker makeBackend,
                 Beside beside) {
  StandardStreams output(name);
  Options options;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto status = ReadCommandLine(arguments, output, options)) return *status;
  if (options.setWebPassword || options.clearWebPassword) {
    StandardInput input;
    return *WebPasswordCommand(options, *ui::ConfigFolder(), input, output);
  }
  if (options.listBoards) return ListBoards(*makeBackend(), output);
  const bool window = !options.noWindow;
  QtProgram program(
      name, makeBackend, beside, options.board,
      [&](ui::Application& application) { RouteStartBoxes(application, output, window); }, !window);
  TerminateOnSignal terminate;
  // Every server is up before a box of the start waits for the operator: the start-up's own
  // boxes, then those of the setups and of remote control.
  std::vector<std::string> startUpBoxes = program.application().takeHeldErrorBoxes();
  const std::string serial = program.backend().serial(program.window().BoardBase);
  const Services services =
      StartServices(program.application(), program.window(), options, serial, output);
  const std::vector<std::string> laterBoxes = EndHoldingBoxes(program.application());
  if (!window) return terminated ? 0 : program.serve();
  // A SIGTERM that comes while a box of the start is open ends only the box's loop: the
  // program ends there. The start-up's boxes come before the window, the others over it.
  const auto stop = [] { return terminated != 0; };
  if (!ShowBoxes(program.application(), startUpBoxes, stop)) return 0;
  program.show();
  if (!ShowBoxes(program.application(), laterBoxes, stop)) return 0;
  return program.run();
}

}  // namespace app
