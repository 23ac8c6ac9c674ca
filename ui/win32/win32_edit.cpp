/*
 * Wraps a native EDIT control and puts a filter in front of its window procedure. The constructor
 * stores the object in the window's user data and swaps the procedure; from then on subclassProc
 * finds the object there, and handle sends characters to typed and the rest to the saved
 * editProc_. A null hwnd_ means that the window is gone.
 */
#include "ui/win32/win32_edit.h"

#include "ui/win32/win32_form.h"
#include "ui/win32/win32_panel.h"
#include "ui/win32/win32_ui.h"
#include "ui/win32/window.h"

namespace ui::win32 {

Win32Edit::Win32Edit(Win32Form& form, Win32Panel& parent) : form_(form) {
  hwnd_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, 0, 0, 0, 0,
                          parent.hwnd(), nullptr, GetModuleHandleA(nullptr), nullptr);
  SendMessageA(hwnd_, EM_LIMITTEXT, 0, 0);  // no length limit of its own
  setFont(form.font());
  // Set before the procedure is swapped: subclassProc uses this pointer unchecked from its first
  // message on.
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  editProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc)));
}

Win32Edit::~Win32Edit() {
  // The window is not destroyed here and may outlive the object, so it gets its own procedure
  // back.
  if (hwnd_) {
    SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc_));
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
  }
}

void Win32Edit::setBounds(const Rect& r) { SetChildBounds(hwnd_, r); }

Rect Win32Edit::bounds() const { return ChildBounds(hwnd_); }

void Win32Edit::setVisible(bool visible) {
  ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
  // Only in the active form: SetFocus on a child of an inactive one would activate that form.
  if (visible && GetActiveWindow() == form_.hwnd()) SetFocus(hwnd_);
}

bool Win32Edit::visible() const { return Shown(hwnd_); }

std::string Win32Edit::text() const {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(hwnd_)), '\0');
  if (!text.empty()) {
    // The count includes the terminating null. The length asked for before may exceed the real
    // one, hence the resize.
    int copied = GetWindowTextA(hwnd_, text.data(), static_cast<int>(text.size()) + 1);
    text.resize(static_cast<std::size_t>(copied));
  }
  return text;
}

void Win32Edit::setText(const std::string& text) { SetWindowTextA(hwnd_, text.c_str()); }

void Win32Edit::selectAll() { SendMessageA(hwnd_, EM_SETSEL, 0, -1); }

std::string Win32Edit::selectedText() const {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageA(hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const std::string all = text();
  // The end is exclusive: 2 and 5 give three characters from index 2.
  if (start >= end || start >= all.size()) return {};
  return all.substr(start, end - start);
}

bool Win32Edit::focused() const { return GetFocus() == hwnd_; }

void Win32Edit::setFont(HFONT font) {
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

LRESULT CALLBACK Win32Edit::subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Win32Edit*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  return self->handle(message, wParam, lParam);
}

LRESULT Win32Edit::handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message == WM_CHAR && wParam >= 1 && wParam <= 255) return typed(wParam, lParam);
  // Copied first, because the window's last message clears hwnd_ and must still reach the original
  // procedure.
  const WNDPROC editProc = editProc_;
  const HWND hwnd = hwnd_;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc));
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
  }
  return CallWindowProcA(editProc, hwnd, message, wParam, lParam);
}

LRESULT Win32Edit::typed(WPARAM code, LPARAM lParam) {
  char key = static_cast<char>(code);
  bool handled = false;
  form_.application().dispatch([&] {
    if (onKeyPress) onKeyPress(this, key);
    handled = true;
  });
  // A handler that threw leaves handled false; one that destroyed the window leaves hwnd_ null.
  if (!handled || key == '\0' || hwnd_ == nullptr) return 0;
  return CallWindowProcA(editProc_, hwnd_, WM_CHAR, static_cast<unsigned char>(key), lParam);
}

}  // namespace ui::win32
