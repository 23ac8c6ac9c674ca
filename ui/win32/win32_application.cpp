#include <winsock2.h>
// winsock2.h comes before windows.h, which the window layer's headers include.
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "ui/win32/win32_announcer.h"
#include "ui/win32/win32_form.h"
#include "ui/win32/win32_listener.h"
#include "ui/win32/win32_panel.h"
#include "ui/win32/win32_ui.h"

namespace ui::win32 {
namespace {

constexpr const char* kMessageClassName = "KarvenMessages";

constexpr auto kFrame = std::chrono::milliseconds(16);  // a frame of a 60 Hz display

}  // namespace

Win32Application::Win32Application() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  Win32Form::registerClass(instance);
  Win32Panel::registerClass(instance);

  WNDCLASSEXA application = {};
  application.cbSize = sizeof application;
  application.lpfnWndProc = Window::windowProc;
  application.hInstance = instance;
  application.hIcon = LoadIconA(instance, "MAINICON");
  application.lpszClassName = kApplicationClassName;
  RegisterClassExA(&application);

  WNDCLASSEXA messages = {};
  messages.cbSize = sizeof messages;
  messages.lpfnWndProc = Window::windowProc;
  messages.hInstance = instance;
  messages.lpszClassName = kMessageClassName;
  RegisterClassExA(&messages);
}

Win32Application::~Win32Application() {
  if (messageWindow_.hwnd()) DestroyWindow(messageWindow_.hwnd());
  if (applicationWindow_.hwnd()) DestroyWindow(applicationWindow_.hwnd());
  if (winsock_) WSACleanup();
}

HWND Win32Application::applicationWindow() {
  if (applicationWindow_.hwnd() == nullptr) {
    // As the platform's application object does it: a window with a caption and no area,
    // shown but never seen, so that the task bar shows the program's name and owned forms
    // get no buttons of their own.
    if (!applicationWindow_.create(
            0, kApplicationClassName, title().c_str(),
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS,
            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr))
      throw std::runtime_error("Error creating window");
  }
  return applicationWindow_.hwnd();
}

HWND Win32Application::messageWindow() {
  if (messageWindow_.hwnd() == nullptr &&
      !messageWindow_.create(0, kMessageClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE))
    throw std::runtime_error("Error creating window");
  return messageWindow_.hwnd();
}

std::unique_ptr<Form> Win32Application::createForm() {
  applicationWindow();
  auto form = std::make_unique<Win32Form>(*this);
  lastForm_ = form.get();
  return form;
}

int Win32Application::run(Form& mainForm) { return serve(mainForm, true); }

int Win32Application::serve(Form& mainForm) { return serve(mainForm, false); }

int Win32Application::serve(Form& mainForm, bool shown) {
  auto& form = dynamic_cast<Win32Form&>(mainForm);
  mainForm_ = &form;
  form.setMainForm();
  if (shown) {
    form.centreOnScreen();
    ShowWindow(applicationWindow(), SW_SHOWNOACTIVATE);
    ShowWindow(form.hwnd(), SW_SHOWNORMAL);
    UpdateWindow(form.hwnd());
  }
  // The messages, and the precise timers' waitable timer beside them: a due timer runs between
  // two messages, on this thread, even while messages keep coming.
  MSG message;
  for (bool quit = false; !quit;) {
    HANDLE timer = precise_.handle();
    const DWORD count = timer ? 1 : 0;
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(count, &timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (count == 1 && woke == WAIT_OBJECT_0) precise_.run();
    while (!quit && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
      timer = precise_.handle();
      if (timer && WaitForSingleObject(timer, 0) == WAIT_OBJECT_0) precise_.run();
    }
  }
  mainForm_ = nullptr;
  lastForm_ = nullptr;
  return 0;
}

void Win32Application::forget(const Win32Form* form) {
  if (mainForm_ == form) mainForm_ = nullptr;
  if (lastForm_ == form) lastForm_ = nullptr;
}

void Win32Application::showErrorBox(const std::string& text) {
  // During start-up no window is shown yet: the box stands alone.
  Win32Form* form = mainForm_ ? mainForm_ : lastForm_;
  HWND owner = form && form->hwnd() && IsWindowVisible(form->hwnd()) ? form->hwnd() : nullptr;
  MessageBoxA(owner, text.c_str(), title().c_str(), MB_OK | MB_ICONSTOP);
}

void Win32Application::startWinsock() {
  if (winsock_) return;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    throw std::runtime_error("Cannot listen: Windows Sockets 2 is not available");
  winsock_ = true;
}

std::unique_ptr<Listener> Win32Application::listen(const std::string& host, std::uint16_t port,
                                                   ListenerEvents& events) {
  return std::make_unique<Win32Listener>(*this, host, port, events);
}

std::unique_ptr<Announcer> Win32Application::announce(const std::string& name,
                                                      AnnouncerEvents& events) {
  return std::make_unique<Win32Announcer>(*this, name, events);
}

void Win32Application::addListener(Win32Listener* listener) { listeners_.push_back(listener); }

void Win32Application::addSocketHandler(std::uintptr_t socket,
                                        std::function<void(unsigned event)> handler) {
  socketHandlers_[socket] = std::move(handler);
}

void Win32Application::removeSocketHandler(std::uintptr_t socket) { socketHandlers_.erase(socket); }

std::unique_ptr<DatagramPort> Win32Application::answerDatagrams(const std::string& host,
                                                                std::uint16_t port,
                                                                std::size_t maxBytes,
                                                                DatagramAnswer answer) {
  return std::make_unique<Win32DatagramPort>(*this, host, port, maxBytes, std::move(answer));
}

void Win32Application::removeListener(Win32Listener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Win32Application::post(std::function<void()> task) {
  HWND window = messageWindow();
  tasks_.push_back(std::move(task));
  if (taskMessagePosted_) return;
  if (!PostMessageA(window, kTaskMessage, 0, 0)) {
    tasks_.pop_back();
    throw std::runtime_error("The message queue is full");
  }
  taskMessagePosted_ = true;
}

void Win32Application::postAfter(int milliseconds, std::function<void()> task) {
  HWND window = messageWindow();
  // Timer ids below kFirstTaskTimer are the window's own; a number that wrapped skips them.
  UINT_PTR id = nextTimer_ < kFirstTaskTimer ? kFirstTaskTimer : nextTimer_;
  while (timers_.count(id) > 0) ++id;
  nextTimer_ = id + 1;
  const UINT delay =
      static_cast<UINT>(std::max(milliseconds, static_cast<int>(USER_TIMER_MINIMUM)));
  timers_.emplace(id, std::move(task));
  if (!SetTimer(window, id, delay, nullptr)) {
    timers_.erase(id);
    throw std::runtime_error("No timer is left for a task");
  }
}

// Posted messages are always taken before input and paint: while the operator's input waits,
// remote work waits for the timer, whose message comes only after it. A waiting paint holds the
// work so at most once a frame: within a frame of the last such hold the work goes on and the
// paint waits for the frame's end, or for the queue to run dry, whichever comes first. Held for
// every paint, a stream of changes would wait for the timer's 10 ms every turn. One look tells
// both: what is in the queue, whether seen before or not, after taking in what the window system
// holds (Wine reads its X events there too). Under Wine each look is a round trip to its server.
bool Win32Application::holdWork() {
  const DWORD waiting = HIWORD(GetQueueStatus(QS_KEY | QS_MOUSE | QS_PAINT));
  if ((waiting & (QS_KEY | QS_MOUSE)) != 0) return true;
  const auto now = std::chrono::steady_clock::now();
  if ((waiting & QS_PAINT) == 0 || now - lastPaintHold_ < kFrame) return false;
  lastPaintHold_ = now;
  return true;
}

void Win32Application::serve(std::function<void()> work) {
  if (deferred_.empty() && !holdWork()) {
    struct Served {
      bool& turnFree;
      ~Served() { turnFree = false; }
    } served{turnFree_};
    turnFree_ = true;
    work();
    return;
  }
  deferred_.push_back(std::move(work));
  if (!timerSet_ && SetTimer(messageWindow_.hwnd(), kDeferTimer, USER_TIMER_MINIMUM, nullptr))
    timerSet_ = true;
}

std::unique_ptr<PreciseTimer> Win32Application::preciseTimer(std::function<void()> task) {
  return std::make_unique<Win32PreciseTimer>(precise_, std::move(task));
}

bool Win32Application::takeTurnNow() {
  const bool free = turnFree_;
  turnFree_ = false;
  return free;
}

void Win32Application::runDeferred() {
  KillTimer(messageWindow_.hwnd(), kDeferTimer);
  timerSet_ = false;
  // What was held back before this turn; work that comes meanwhile waits for the next.
  for (std::size_t n = deferred_.size(); n > 0 && !deferred_.empty(); --n) {
    std::function<void()> work = std::move(deferred_.front());
    deferred_.pop_front();
    work();
  }
  if (!deferred_.empty() &&
      SetTimer(messageWindow_.hwnd(), kDeferTimer, USER_TIMER_MINIMUM, nullptr))
    timerSet_ = true;
}

void Win32Application::runTasks() {
  for (std::size_t n = tasks_.size(); n > 0 && !tasks_.empty(); --n) {
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    dispatch(task);
  }
}

void Win32Application::socketEvent(WPARAM socket, LPARAM event) {
  if (const auto found = socketHandlers_.find(socket); found != socketHandlers_.end()) {
    // A copy: the handler may remove itself.
    const std::function<void(unsigned)> handler = found->second;
    handler(WSAGETSELECTEVENT(event));
    return;
  }
  for (Win32Listener* listener : listeners_)
    if (listener->socketEvent(static_cast<Win32Listener::Socket>(socket), WSAGETSELECTEVENT(event),
                              WSAGETSELECTERROR(event)))
      return;
}

LRESULT Win32Application::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  HWND self = messageWindow_.hwnd();
  // Each event reaches its handler through dispatch; what fails here outside of one is
  // reported the same way and never leaves the window procedure.
  try {
    switch (message) {
      case kSocketMessage: serve([this, wParam, lParam] { socketEvent(wParam, lParam); }); return 0;
      case kTaskMessage:
        taskMessagePosted_ = false;
        serve([this] { runTasks(); });
        return 0;
      case WM_TIMER:
        if (wParam == kDeferTimer) {
          runDeferred();
        } else if (const auto found = timers_.find(wParam); found != timers_.end()) {
          KillTimer(self, wParam);
          std::function<void()> task = std::move(found->second);
          timers_.erase(found);
          dispatch(task);
        }
        return 0;
    }
  } catch (...) {
    handleException(std::current_exception());
    return 0;
  }
  return DefWindowProcA(self, message, wParam, lParam);
}

LRESULT Win32Application::handleApplication(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  HWND self = applicationWindow_.hwnd();
  HWND form = mainForm_ ? mainForm_->hwnd() : nullptr;
  switch (message) {
    case WM_CLOSE:
      // Closing from the task bar closes the main form, which ends the program.
      if (form) PostMessageA(form, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETFOCUS:
      // The task bar button activates this window: the form takes over as the active window,
      // so that its activation puts the operator into the command box. Focusing the form
      // itself would take the focus back from the box.
      if (form && IsWindowVisible(form) && IsWindowEnabled(form)) SetActiveWindow(form);
      return 0;
    case WM_SIZE:
      // Restored from the task bar after the form was minimised onto it.
      if (wParam == SIZE_RESTORED && form && !IsWindowVisible(form)) {
        ShowWindow(form, SW_SHOW);
        SetActiveWindow(form);
      }
      break;
  }
  return DefWindowProcA(self, message, wParam, lParam);
}

}  // namespace ui::win32
