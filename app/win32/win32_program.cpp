#include "app/win32/win32_program.h"

#include <windows.h>

#include <string>
#include <vector>

#include "app/board_list.h"
#include "app/command_line.h"
#include "app/services_start.h"
#include "app/start_boxes.h"

namespace app {
namespace {

constexpr const char* kProgram = "karven.exe";

// A program of the GUI subsystem has no console; its text reaches a script only where the
// standard handle leads somewhere (a file, a pipe, a console), and the operator in a message
// box titled "KARVEN" where it leads nowhere.
class Win32Output final : public ProgramOutput {
 public:
  Win32Output() : ProgramOutput(kProgram) {}

  void information(const std::string& text) override {
    tell(STD_OUTPUT_HANDLE, text, MB_ICONINFORMATION);
  }
  // The box separates the line from the usage; so does the stream, as the box reads.
  void optionError(const std::string& line, const std::string& usage) override {
    tell(STD_ERROR_HANDLE, line + "\n\n" + usage, MB_ICONSTOP);
  }
  void failure(const std::string& line) override {
    tell(STD_ERROR_HANDLE, line + "\n", MB_ICONSTOP);
  }
  void listening(const std::string& line) override {
    if (HANDLE out = Redirected(STD_OUTPUT_HANDLE)) Write(out, line + "\n");
  }
  // A script that waits for the listening line learns why it never comes.
  void listenFailure(const std::string& line) override {
    if (HANDLE err = Redirected(STD_ERROR_HANDLE)) Write(err, line);
  }

 private:
  static HANDLE Redirected(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return GetFileType(handle) == FILE_TYPE_UNKNOWN ? nullptr : handle;
  }

  static void Write(HANDLE handle, const std::string& text) {
    DWORD written = 0;
    for (std::size_t at = 0; at < text.size(); at += written) {
      if (!WriteFile(handle, text.data() + at, static_cast<DWORD>(text.size() - at), &written,
                     nullptr) ||
          written == 0)
        return;
    }
  }

  static void tell(DWORD which, const std::string& text, UINT icon) {
    if (HANDLE handle = Redirected(which))
      Write(handle, text);
    else
      MessageBoxA(nullptr, text.c_str(), "KARVEN", MB_OK | icon);
  }
};

}  // namespace

Win32Program::Win32Program(board::BackendMaker makeBackend, const board::BoardChoice& choice,
                           const std::function<void(ui::Application&)>& beforeWindow) {
  application_.setTitle("KARVEN");
  if (beforeWindow) beforeWindow(application_);
  backend_ = makeBackend();
  MainForm = std::make_unique<console::TMainForm>(application_, backend_->registry(),
                                                  backend_->ports(), choice);
}

Win32Program::~Win32Program() = default;

int Win32Program::run() { return application_.run(MainForm->form()); }

int Win32Program::serve() { return application_.serve(MainForm->form()); }

int RunWin32Program(board::BackendMaker makeBackend) {
  Win32Output output;
  Options options;
  const std::vector<std::string> arguments(__argv + (__argc > 0 ? 1 : 0), __argv + __argc);
  if (auto status = ReadCommandLine(arguments, output, options)) return *status;
  if (options.listBoards) return ListBoards(*makeBackend(), output);
  const bool window = !options.noWindow;
  Win32Program program(makeBackend, options.board, [&](ui::Application& application) {
    RouteStartBoxes(application, output, window);
  });
  // Every server is up before a box of the start waits for the operator.
  const std::string serial = program.backend().serial(program.window().BoardBase);
  const Services services =
      StartServices(program.application(), program.window(), options, serial, output);
  const std::vector<std::string> boxes = EndHoldingBoxes(program.application());
  if (!window) return program.serve();
  ShowBoxes(program.application(), boxes, [] { return false; });
  return program.run();
}

}  // namespace app
