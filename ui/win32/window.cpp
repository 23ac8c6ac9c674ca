/*
 * Ties a window handle to its C++ object through GWLP_USERDATA. create passes the object along,
 * windowProc stores it at WM_NCCREATE, and detach or WM_NCDESTROY cuts the link.
 */
#include "ui/win32/window.h"

namespace ui::win32 {

HWND Window::create(DWORD exStyle, const char* className, const char* title, DWORD style, int x,
                    int y, int width, int height, HWND parent) {
  CreateWindowExA(exStyle, className, title, style, x, y, width, height, parent, nullptr,
                  GetModuleHandleA(nullptr), this);
  // windowProc set hwnd_ during the call above; it is null here if creation failed, before or
  // after WM_NCCREATE.
  return hwnd_;
}

HWND Window::detach() {
  HWND hwnd = hwnd_;
  if (hwnd) SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
  hwnd_ = nullptr;
  return hwnd;
}

LRESULT CALLBACK Window::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // A top-level window gets WM_GETMINMAXINFO before WM_NCCREATE, and a detached one still gets its
  // last messages.
  if (self == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

}  // namespace ui::win32
