// karven.exe: KARVEN on the board found in the vendor driver's registry data, every port
// access through ACCES32.dll. Reads the command line's remote-control options.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/win32/win32_backend.h"
#include "console/MainUnit.h"
#include "remote/options.h"
#include "remote/server.h"
#include "ui/win32/win32_ui.h"

namespace {

constexpr const char* kProgram = "karven.exe";
constexpr const char* kTitle = "KARVEN";

// A program of the GUI subsystem has no console; its output reaches a script only where the
// standard handle leads somewhere (a file, a pipe, a console).
HANDLE Redirected(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  return GetFileType(handle) == FILE_TYPE_UNKNOWN ? nullptr : handle;
}

void Write(HANDLE handle, const std::string& text) {
  DWORD written = 0;
  for (std::size_t at = 0; at < text.size(); at += written) {
    if (!WriteFile(handle, text.data() + at, static_cast<DWORD>(text.size() - at), &written,
                   nullptr) ||
        written == 0)
      return;
  }
}

// Text for a script when one listens there, else for the operator in a message box.
void Tell(DWORD which, const std::string& text, UINT icon) {
  if (HANDLE handle = Redirected(which))
    Write(handle, text);
  else
    MessageBoxA(nullptr, text.c_str(), kTitle, MB_OK | icon);
}

std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  for (int i = 1; i < __argc; ++i) arguments.emplace_back(__argv[i]);
  return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  remote::Options options;
  try {
    options = remote::ParseOptions(Arguments());
  } catch (const remote::OptionError& e) {
    Tell(STD_ERROR_HANDLE,
         std::string(kProgram) + ": " + e.what() + "\n\n" + remote::UsageText(kProgram),
         MB_ICONSTOP);
    return 2;
  }
  if (options.help) {
    Tell(STD_OUTPUT_HANDLE, remote::UsageText(kProgram), MB_ICONINFORMATION);
    return 0;
  }
  if (options.version) {
    Tell(STD_OUTPUT_HANDLE, remote::VersionText() + "\n", MB_ICONINFORMATION);
    return 0;
  }

  ui::win32::Win32Application application;
  application.setTitle(kTitle);
  board::win32::Win32Backend backend;
  console::TMainForm MainForm(application, backend.registry(), backend.ports());
  std::unique_ptr<remote::Server> server;
  if (options.remote) {
    try {
      server = std::make_unique<remote::Server>(application, MainForm,
                                                backend.serial(MainForm.BoardBase));
      server->listen(options.host, options.port);
      if (HANDLE out = Redirected(STD_OUTPUT_HANDLE))
        Write(out, remote::ListeningText(server->address()) + "\n");
    } catch (...) {
      // The program goes on without remote control; a script that waits for the line
      // learns why from standard error.
      server.reset();
      const std::string text = ui::FailureText(std::current_exception());
      if (HANDLE err = Redirected(STD_ERROR_HANDLE))
        Write(err, std::string(kProgram) + ": " + text + "\n");
      application.showErrorBox(text);
    }
  }
  application.run(MainForm.form());
  return 0;
}
