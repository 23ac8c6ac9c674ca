// The Wine tests' hand on the running karven.exe: finds its window or its error box and
// reports what the window system holds for them, one "name=value" line each, or acts on them.
//
//   wine_driver form [caption]  waits for the main window shown (with that caption) and idle
//   wine_driver errorbox        waits for a message box; its title, text, buttons, icon box
//   wine_driver ok              presses the message box's OK button
//   wine_driver close [caption] closes the main window (the one with that caption)
//   wine_driver windows         the top-level and message-only windows of the main window's
//                               process: class, title, shown, size and owner, one line each
//   wine_driver minimise        the form's minimise button, and waits for the form to go
//   wine_driver restore         the task bar button: restores the application window, and
//                               waits for the form to come back
//   wine_driver state           the application window and the form: shown or hidden,
//                               minimised or not; and the foreground window
//   wine_driver desktop         creates and destroys a hidden window: whether this
//                               wineserver's desktop is up to take the program's windows
//
// Exit code 0 when the window was found and the action done, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kFormClass = "KarvenForm";
constexpr const char* kPanelClass = "KarvenPanel";
constexpr const char* kApplicationClass = "KarvenApplication";
constexpr const char* kMessageBoxClass = "#32770";
constexpr DWORD kWaitMilliseconds = 20000;

std::string classOf(HWND hwnd) {
  char name[256] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

std::string textOf(HWND hwnd) {
  char text[1024] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

std::string controlText(HWND hwnd) {
  // GetWindowText would give only the caption of another process's window as stored by the
  // window manager, not the text the control holds.
  char text[1024] = {};
  SendMessageA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

std::string rectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
}

template <typename Find>
HWND waitFor(Find found) {
  for (DWORD waited = 0; waited < kWaitMilliseconds; waited += 50) {
    if (HWND hwnd = found()) return hwnd;
    Sleep(50);
  }
  return nullptr;
}

void waitIdle(HWND hwnd) {
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process)) {
    WaitForInputIdle(handle, 5000);
    CloseHandle(handle);
  }
}

HWND findForm(const char* caption) {
  // With a caption, the window of that caption: two programs may show a form each.
  HWND form = FindWindowA(kFormClass, caption);
  if (form == nullptr || !IsWindowVisible(form)) return nullptr;
  return form;
}

BOOL CALLBACK keepMessageBox(HWND hwnd, LPARAM result) {
  if (classOf(hwnd) != kMessageBoxClass || !IsWindowVisible(hwnd)) return TRUE;
  *reinterpret_cast<HWND*>(result) = hwnd;
  return FALSE;
}

HWND findMessageBox() {
  HWND found = nullptr;
  EnumWindows(keepMessageBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

BOOL CALLBACK keepChild(HWND hwnd, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> children(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(parent, keepChild, reinterpret_cast<LPARAM>(&all));
  return all;
}

std::string focusName(HWND focus, HWND form, HWND edit) {
  if (focus == nullptr) return "none";
  if (focus == edit) return "edit";
  if (focus == form) return "form";
  return "other:" + classOf(focus);
}

int reportForm(const char* caption) {
  HWND form = waitFor([caption] { return findForm(caption); });
  if (form == nullptr) {
    std::printf("form=missing\n");
    return 1;
  }
  waitIdle(form);
  RECT outer;
  GetWindowRect(form, &outer);
  RECT client;
  GetClientRect(form, &client);
  POINT origin = {0, 0};
  ClientToScreen(form, &origin);
  RECT adjusted = client;
  AdjustWindowRectEx(&adjusted, static_cast<DWORD>(GetWindowLongA(form, GWL_STYLE)),
                     GetMenu(form) != nullptr,
                     static_cast<DWORD>(GetWindowLongA(form, GWL_EXSTYLE)));

  HWND edit = nullptr;
  std::string panels;
  for (HWND child : children(form)) {
    if (classOf(child) == "Edit") edit = child;
    if (classOf(child) != kPanelClass || GetParent(child) != form) continue;
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&r), 2);
    if (!panels.empty()) panels += ';';
    panels += rectText(r);
  }
  GUITHREADINFO gui = {};
  gui.cbSize = sizeof gui;
  GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &gui);

  std::printf("caption=%s\n", textOf(form).c_str());
  std::printf("outer=%s\n", rectText(outer).c_str());
  std::printf("client=%ld,%ld\n", client.right, client.bottom);
  std::printf("adjusted=%ld,%ld\n", adjusted.right - adjusted.left, adjusted.bottom - adjusted.top);
  std::printf("origin=%ld,%ld\n", origin.x, origin.y);
  std::printf("screen=%d,%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  std::printf("menu=%s\n", GetMenu(form) ? "yes" : "no");
  std::printf("panels=%s\n", panels.c_str());
  std::printf("active=%s\n", gui.hwndActive == form ? "yes" : "no");
  std::printf("focus=%s\n", focusName(gui.hwndFocus, form, edit).c_str());
  if (edit) {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    std::printf("edit=%s\n", IsWindowVisible(edit) ? "visible" : "hidden");
    std::printf("editText=%s\n", controlText(edit).c_str());
    std::printf("editSelection=%lu,%lu\n", start, end);
  } else {
    std::printf("edit=missing\n");
  }
  return 0;
}

int reportMessageBox() {
  HWND box = waitFor(findMessageBox);
  if (box == nullptr) {
    std::printf("errorbox=missing\n");
    return 1;
  }
  waitIdle(box);
  Sleep(300);  // the box paints its icon after it is shown
  char text[1024] = {};
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
  std::string buttons;
  std::string icon = "none";
  for (HWND child : children(box)) {
    if (!IsWindowVisible(child)) continue;
    const std::string kind = classOf(child);
    if (kind == "Button") {
      if (!buttons.empty()) buttons += ',';
      buttons += std::to_string(GetDlgCtrlID(child));
      buttons += ':';
      buttons += textOf(child);
    }
    if (kind == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      RECT r;
      GetWindowRect(child, &r);
      icon = rectText(r);
    }
  }
  HWND owner = GetWindow(box, GW_OWNER);
  std::printf("title=%s\n", textOf(box).c_str());
  std::printf("text=%s\n", text);
  std::printf("buttons=%s\n", buttons.c_str());
  std::printf("icon=%s\n", icon.c_str());
  std::printf("owner=%s\n", owner == nullptr ? "none" : classOf(owner).c_str());
  return 0;
}

struct ProcessWindows {
  DWORD process;
  std::vector<HWND> found;
};

BOOL CALLBACK keepProcessWindow(HWND hwnd, LPARAM list) {
  auto* windows = reinterpret_cast<ProcessWindows*>(list);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process == windows->process) windows->found.push_back(hwnd);
  return TRUE;
}

std::string describe(HWND hwnd) {
  if (hwnd == nullptr) return "none";
  return classOf(hwnd) + ":" + textOf(hwnd);
}

int reportWindows() {
  HWND form = waitFor([] { return findForm(nullptr); });
  if (form == nullptr) {
    std::printf("form=missing\n");
    return 1;
  }
  waitIdle(form);
  ProcessWindows windows = {0, {}};
  GetWindowThreadProcessId(form, &windows.process);
  EnumWindows(keepProcessWindow, reinterpret_cast<LPARAM>(&windows));
  // Message-only windows are not top-level windows: they are listed apart.
  for (HWND hwnd = nullptr; (hwnd = FindWindowExA(HWND_MESSAGE, hwnd, nullptr, nullptr));) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == windows.process) std::printf("message=%s\n", describe(hwnd).c_str());
  }
  for (HWND hwnd : windows.found) {
    RECT r;
    GetWindowRect(hwnd, &r);
    const LONG_PTR exStyle = GetWindowLongPtrA(hwnd, GWL_EXSTYLE);
    std::printf("top=%s|%s|%ldx%ld|owner=%s|%s\n", describe(hwnd).c_str(),
                IsWindowVisible(hwnd) ? "shown" : "hidden", r.right - r.left, r.bottom - r.top,
                describe(GetWindow(hwnd, GW_OWNER)).c_str(),
                (exStyle & WS_EX_APPWINDOW)    ? "appwindow"
                : (exStyle & WS_EX_TOOLWINDOW) ? "toolwindow"
                                               : "plain");
  }
  return 0;
}

std::string stateOf(HWND hwnd) {
  if (hwnd == nullptr) return "missing";
  return std::string(IsWindowVisible(hwnd) ? "shown" : "hidden") + "," +
         (IsIconic(hwnd) ? "minimised" : "normal");
}

int reportState() {
  HWND application = FindWindowA(kApplicationClass, nullptr);
  HWND form = FindWindowA(kFormClass, nullptr);
  if (form) waitIdle(form);
  std::printf("application=%s\n", stateOf(application).c_str());
  std::printf("form=%s\n", stateOf(form).c_str());
  std::printf("foreground=%s\n", describe(GetForegroundWindow()).c_str());
  return application && form ? 0 : 1;
}

// As the window system does for the form's minimise button: the command goes to the form.
int minimiseForm() {
  HWND form = findForm(nullptr);
  if (form == nullptr) return 1;
  HWND application = FindWindowA(kApplicationClass, nullptr);
  PostMessageA(form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  // The state as it ends: the form gone and the application window minimised, or what the
  // program made of it after the wait.
  waitFor([form, application] {
    return !IsWindowVisible(form) && application && IsIconic(application) ? form : nullptr;
  });
  return reportState();
}

// As the task bar does for the button of a minimised window: the command goes to the window
// that owns the button.
int restoreFromTaskBar() {
  HWND application = FindWindowA(kApplicationClass, nullptr);
  HWND form = FindWindowA(kFormClass, nullptr);
  if (application == nullptr || form == nullptr) return 1;
  PostMessageA(application, WM_SYSCOMMAND, SC_RESTORE, 0);
  waitFor([form, application] {
    return IsWindowVisible(form) && !IsIconic(application) ? form : nullptr;
  });
  return reportState();
}

int pressOk() {
  HWND box = waitFor(findMessageBox);
  HWND ok = box ? GetDlgItem(box, IDOK) : nullptr;
  if (ok == nullptr) return 1;
  PostMessageA(ok, BM_CLICK, 0, 0);
  return waitFor([box] { return IsWindow(box) ? nullptr : GetDesktopWindow(); }) ? 0 : 1;
}

int closeForm(const char* caption) {
  HWND form = caption ? findForm(caption) : FindWindowA(kFormClass, nullptr);
  if (form == nullptr) return 1;
  PostMessageA(form, WM_CLOSE, 0, 0);
  return 0;
}

int desktopReady() {
  // A fresh wineserver starts its desktop process with the first window; a program that asks
  // for a window before that process is up (a loaded machine) is refused one.
  HWND probe = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  if (probe == nullptr) return 1;
  DestroyWindow(probe);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  int result = 2;
  if (command == "form") result = reportForm(argc > 2 ? argv[2] : nullptr);
  if (command == "errorbox") result = reportMessageBox();
  if (command == "ok") result = pressOk();
  if (command == "close") result = closeForm(argc > 2 ? argv[2] : nullptr);
  if (command == "windows") result = reportWindows();
  if (command == "minimise") result = minimiseForm();
  if (command == "restore") result = restoreFromTaskBar();
  if (command == "state") result = reportState();
  if (command == "desktop") result = desktopReady();
  if (result == 2)
    std::fprintf(stderr,
                 "usage: wine_driver form [caption] | errorbox | ok | close | windows | minimise | "
                 "restore | state | desktop\n");
  std::fflush(stdout);
  return result;
}
