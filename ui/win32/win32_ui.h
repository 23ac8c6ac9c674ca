// The Win32 implementation of the window layer: the application object of karven.exe.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui.h"
#include "ui/win32/font_cache.h"
#include "ui/win32/win32_precise_timer.h"
#include "ui/win32/window.h"

namespace ui::win32 {

class Win32Form;
class Win32Listener;

class Win32Application final : public Application {
 public:
  // Socket events of WSAAsyncSelect, to the message-only window.
  static constexpr UINT kSocketMessage = WM_APP + 1;
  static constexpr const char* kApplicationClassName = "KarvenApplication";

  // Registers the window classes of the form and the panels; the form class shows the icon
  // MAINICON of the program's resources.
  Win32Application();
  ~Win32Application() override;

  // The first form is owned by the application window, titled with the application title.
  std::unique_ptr<Form> createForm() override;
  // Shows the application window (it carries the task bar button and has no area of its own),
  // centres the form on the screen, shows it and runs GetMessage/DispatchMessage until the
  // form is destroyed. Returns 0.
  int run(Form& mainForm) override;
  // As run, with no window shown: the form exists, drawn nowhere, and the loop runs until it
  // is closed (a WM_CLOSE to the program's windows, as taskkill sends) or destroyed.
  int serve(Form& mainForm);
  // MessageBoxA with MB_OK | MB_ICONSTOP, owned by the main form once it is visible.
  void showErrorBox(const std::string& text) override;
  // Winsock 2 with WSAAsyncSelect to the message-only window: no second thread.
  std::unique_ptr<Listener> listen(const std::string& host, std::uint16_t port,
                                   ListenerEvents& events) override;
  // Winsock with WSAAsyncSelect, as listen.
  std::unique_ptr<DatagramPort> answerDatagrams(const std::string& host, std::uint16_t port,
                                                std::size_t maxBytes,
                                                DatagramAnswer answer) override;
  // Through the system's DNS-SD (dnsapi.dll, looked up at run time).
  std::unique_ptr<Announcer> announce(const std::string& name, AnnouncerEvents& events) override;
  // Tasks run from a message of the message-only window, after the operator's waiting input
  // and at most a frame after waiting paint: posted messages would otherwise always be taken
  // before input and paint.
  void post(std::function<void()> task) override;
  // A timer of the message-only window per task: WM_TIMER comes after input and paint.
  void postAfter(int milliseconds, std::function<void()> task) override;
  // Once per socket event or task message served at once; one that waited for the operator's
  // input or for paint runs with others held back, so the turns it brings are posted.
  bool takeTurnNow() override;
  // A timer of the one waitable timer that the message loop waits on beside the messages.
  std::unique_ptr<PreciseTimer> preciseTimer(std::function<void()> task) override;
  PreciseTimers& preciseTimers() { return precise_; }

  FontCache& fonts() { return fonts_; }
  // A form going away is no longer an owner for the error box.
  void forget(const Win32Form* form);

  // The hidden top-level window that owns the forms and the task bar button; made with the
  // first form, so that it carries the title set before.
  HWND applicationWindow();
  // The message-only window that takes socket events and posted tasks.
  HWND messageWindow();
  // WSAStartup, once; raises a failure when Winsock is missing.
  void startWinsock();
  void addListener(Win32Listener* listener);
  // Another socket's events of WSAAsyncSelect, until it is removed: the event as packed.
  void addSocketHandler(std::uintptr_t socket, std::function<void(unsigned event)> handler);
  void removeSocketHandler(std::uintptr_t socket);
  void removeListener(Win32Listener* listener);

 private:
  int serve(Form& mainForm, bool shown);
  static constexpr UINT kTaskMessage = WM_APP + 2;
  static constexpr UINT_PTR kDeferTimer = 1;
  static constexpr UINT_PTR kFirstTaskTimer = 16;

  // The application's two windows, each handing its messages to the application.
  template <LRESULT (Win32Application::*Handler)(UINT, WPARAM, LPARAM) noexcept>
  class OwnWindow final : public Window {
   public:
    explicit OwnWindow(Win32Application& application) : application_(application) {}
    using Window::create;

   private:
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
      return (application_.*Handler)(message, wParam, lParam);
    }
    Win32Application& application_;
  };

  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  LRESULT handleApplication(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  // Whether remote work waits: for the operator's input, or for paint once a frame.
  bool holdWork();
  // Runs work now, or after the operator's waiting input, or paint once a frame.
  void serve(std::function<void()> work);
  void runDeferred();
  void runTasks();
  void socketEvent(WPARAM socket, LPARAM event);

  FontCache fonts_;
  Win32Form* mainForm_ = nullptr;
  Win32Form* lastForm_ = nullptr;
  OwnWindow<&Win32Application::handleApplication> applicationWindow_{*this};
  OwnWindow<&Win32Application::handleMessage> messageWindow_{*this};
  bool winsock_ = false;
  std::vector<Win32Listener*> listeners_;
  std::map<std::uintptr_t, std::function<void(unsigned event)>> socketHandlers_;
  std::deque<std::function<void()>> tasks_;
  bool taskMessagePosted_ = false;
  std::deque<std::function<void()>> deferred_;  // socket events held back for the operator
  bool timerSet_ = false;
  bool turnFree_ = false;  // the message being served may still run a turn of remote work
  std::chrono::steady_clock::time_point lastPaintHold_;  // remote work last held for paint
  std::map<UINT_PTR, std::function<void()>> timers_;     // the tasks of postAfter, by timer
  UINT_PTR nextTimer_ = kFirstTaskTimer;
  PreciseTimers precise_{*this};
};

}  // namespace ui::win32
