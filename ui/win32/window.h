// A window of a class registered with Window::windowProc: the procedure finds the object that
// created the window and hands each message to its handler, from WM_NCCREATE on; after
// WM_NCDESTROY the object has no window.
#pragma once

#include <windows.h>

#include "ui/ui.h"

namespace ui::win32 {

// A child window's bounds in its parent's client area, as a control's bounds are given.
inline Rect ChildBounds(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}
inline void SetChildBounds(HWND child, const Rect& r) {
  MoveWindow(child, r.left, r.top, r.width, r.height, TRUE);
}
inline bool Shown(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0; }

class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND hwnd() const { return hwnd_; }

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  Window() = default;
  ~Window() = default;

  // Creates the window of a registered class with this object as its handler; nullptr when the
  // system refuses.
  HWND create(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
              int width, int height, HWND parent);
  // A destructor that destroys the window detaches it first: the window's last messages then
  // go to the default procedure, not to a half-destroyed object.
  HWND detach();
  // Each message, WM_NCDESTROY excepted. What the handler does not take goes to
  // DefWindowProcA.
  virtual LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept = 0;

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace ui::win32
