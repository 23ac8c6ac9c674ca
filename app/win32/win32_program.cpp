#include "app/win32/win32_program.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "app/board_list.h"
#include "app/command_line.h"
#include "app/services_start.h"
#include "app/start_boxes.h"
#include "app/web_secrets.h"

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

// Standard input for --set-web-password: a console's echo is off while the password is typed;
// a pipe or a file gives one line.
class Win32PasswordInput final : public PasswordInput {
 public:
  bool terminal() override {
    DWORD mode = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    return in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) != 0;
  }
  std::optional<std::string> line(const std::string& prompt) override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return std::nullopt;
    DWORD mode = 0;
    const bool console = GetConsoleMode(in, &mode) != 0;
    if (console) {
      HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
      DWORD written = 0;
      if (err != nullptr && err != INVALID_HANDLE_VALUE)
        WriteFile(err, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
      SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    std::string text;
    bool any = false;
    char c;
    DWORD got = 0;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
      any = true;
      if (c == '\n') break;
      text += c;
    }
    if (console) SetConsoleMode(in, mode);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (!any) return std::nullopt;
    return text;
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
  if (options.setWebPassword || options.clearWebPassword) {
    Win32PasswordInput input;
    return *WebPasswordCommand(options, *ui::ConfigFolder(), input, output);
  }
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
