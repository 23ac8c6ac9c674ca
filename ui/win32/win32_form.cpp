/*
 * Implements the top-level window that holds the controls. Controls are created through adopt,
 * which puts them into owned_; panels_ and edits_ point into the same set, in creation order, for
 * layout, fonts and focus. Size messages run layOut, and activation moves the focus to an edit.
 * Once setMainForm was called, minimising goes through the application window and destruction
 * posts the quit message that ends the application's loop. The window class must be registered
 * before the first form is made.
 */
#include "ui/win32/win32_form.h"

#include <algorithm>
#include <stdexcept>

#include "ui/win32/win32_edit.h"
#include "ui/win32/win32_label.h"
#include "ui/win32/win32_panel.h"
#include "ui/win32/win32_picture.h"
#include "ui/win32/win32_speed_button.h"
#include "ui/win32/win32_ui.h"

namespace ui::win32 {

void Win32Form::registerClass(HINSTANCE instance) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Window::windowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, "MAINICON");
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A system colour stands in for a class brush as its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  RegisterClassExA(&wc);
}

Win32Form::Win32Form(Win32Application& application) : application_(application) {
  // Owned by the application window, which carries the task bar button for it.
  if (!create(kExStyle, kClassName, "", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
              CW_USEDEFAULT, application.applicationWindow()))
    throw std::runtime_error("Error creating window");
}

Win32Form::~Win32Form() {
  // The application keeps plain pointers to its forms, so it must drop this one before it goes.
  application_.forget(this);
  // Child windows go with this one while the control objects still live, since owned_ is destroyed
  // only after this body. Each edit can therefore still handle its window's last message.
  if (hwnd()) DestroyWindow(hwnd());
}

void Win32Form::setBounds(const Rect& r) {
  SetWindowPos(hwnd(), nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect Win32Form::bounds() const {
  RECT r;
  GetWindowRect(hwnd(), &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Win32Form::setVisible(bool visible) { ShowWindow(hwnd(), visible ? SW_SHOW : SW_HIDE); }

bool Win32Form::visible() const { return IsWindowVisible(hwnd()) != FALSE; }

void Win32Form::setCaption(const std::string& caption) { SetWindowTextA(hwnd(), caption.c_str()); }

void Win32Form::identify(bool on) {
  FLASHWINFO flash = {};
  flash.cbSize = sizeof flash;
  flash.hwnd = hwnd();
  // The system flashes the caption and the taskbar button by its own timer until stopped.
  flash.dwFlags = on ? FLASHW_ALL | FLASHW_TIMER : FLASHW_STOP;
  if (on) {
    if (IsIconic(hwnd())) ShowWindow(hwnd(), SW_RESTORE);
    SetForegroundWindow(hwnd());
  }
  FlashWindowEx(&flash);
}

std::string Win32Form::caption() const {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(hwnd())), '\0');
  if (!text.empty())
    text.resize(static_cast<std::size_t>(
        GetWindowTextA(hwnd(), text.data(), static_cast<int>(text.size()) + 1)));
  return text;
}

void Win32Form::setFont(const FontSpec& font) {
  fontSpec_ = font;
  font_ = application_.fonts().get(font);
  // Edits are real controls and must be told of the font. Labels without a font of their own ask
  // the form when they paint, so a repaint is enough for them.
  for (Win32Edit* edit : edits_) edit->setFont(font_);
  InvalidateRect(hwnd(), nullptr, TRUE);
  // The form's style clips its children, so invalidating the form alone would not repaint the
  // panels.
  for (Win32Panel* panel : panels_) InvalidateRect(panel->hwnd(), nullptr, FALSE);
}

void Win32Form::setClientWidth(int width) { setClientSize(width, clientHeight()); }

void Win32Form::setClientHeight(int height) { setClientSize(clientWidth(), height); }

int Win32Form::clientWidth() const {
  RECT r;
  GetClientRect(hwnd(), &r);
  return r.right;
}

int Win32Form::clientHeight() const {
  RECT r;
  GetClientRect(hwnd(), &r);
  return r.bottom;
}

void Win32Form::setClientSize(int width, int height) {
  RECT r = {0, 0, width, height};
  // Widens the client rectangle to the outer one, so left and top become negative. With borders of
  // 8 and a top of 31, a client of 400 by 300 becomes {-8, -31, 408, 308}, which is 416 by 339
  // outside.
  AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  SetWindowPos(hwnd(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Win32Panel& Win32Form::panelOf(Panel& panel) const {
  auto* own = dynamic_cast<Win32Panel*>(&panel);
  // A panel of another form is refused too, before a control is made on it.
  if (own == nullptr || &own->form() != this) throw std::invalid_argument("Invalid class typecast");
  return *own;
}

Panel& Win32Form::createPanel(Control* parent) {
  Win32Panel* parentPanel = nullptr;
  if (parent) {
    auto* panel = dynamic_cast<Panel*>(parent);
    if (panel == nullptr) throw std::invalid_argument("Invalid class typecast");
    parentPanel = &panelOf(*panel);
  }
  Win32Panel& panel = adopt<Win32Panel>(*this, parentPanel);
  // The order of this list is the order in which layOut stacks the panels.
  panels_.push_back(&panel);
  return panel;
}

Edit& Win32Form::createEdit(Panel& parent) {
  Win32Edit& edit = adopt<Win32Edit>(*this, panelOf(parent));
  edits_.push_back(&edit);
  return edit;
}

SpeedButton& Win32Form::createSpeedButton(Panel& parent) {
  return adopt<Win32SpeedButton>(panelOf(parent));
}

Picture& Win32Form::createPicture(Panel& parent) { return adopt<Win32Picture>(panelOf(parent)); }

Label& Win32Form::createLabel(Panel& parent) { return adopt<Win32Label>(panelOf(parent)); }

// Works in two passes, so a Client panel gets what is left even if it was created before the Top
// ones. In an area 600 high, Top panels of 30 and 40 go to 0 and 30, and the Client panel to 70
// with a height of 530. Visibility is not asked, so a hidden panel keeps its space.
void Win32Form::layOut(Win32Panel* container) {
  RECT area;
  GetClientRect(container ? container->hwnd() : hwnd(), &area);
  if (container) InflateRect(&area, -container->bevelWidth(), -container->bevelWidth());
  for (Win32Panel* panel : panels_) {
    if (panel->parentPanel() != container || panel->align() != Align::Top) continue;
    const int height = panel->bounds().height;
    MoveWindow(panel->hwnd(), area.left, area.top, area.right - area.left, height, TRUE);
    area.top += height;
  }
  for (Win32Panel* panel : panels_) {
    if (panel->parentPanel() != container || panel->align() != Align::Client) continue;
    MoveWindow(panel->hwnd(), area.left, area.top, area.right - area.left,
               std::max(0L, area.bottom - area.top), TRUE);
    // Further Client panels stay where they are.
    break;
  }
}

void Win32Form::centreOnScreen() {
  const Rect r = bounds();
  // A form 800 wide on a screen of 1920 starts at 560; one wider than the screen would start at a
  // negative position and is put at 0.
  const int left = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - r.width) / 2);
  const int top = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - r.height) / 2);
  SetWindowPos(hwnd(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT Win32Form::handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  switch (message) {
    case WM_SIZE: layOut(nullptr); return 0;
    case WM_ACTIVATE:
      // The default handling would set the focus to the form itself and take it from the edit.
      if (activated(wParam)) return 0;
      break;
    case WM_SYSCOMMAND:
      // An owned window has no task bar button to minimise onto: the application window
      // is minimised in its place and gives the form back when restored.
      if ((wParam & 0xFFF0) == SC_MINIMIZE && mainForm_) {
        // The form has to be hidden: when the application window is restored, handleApplication
        // shows the form again only if it is not visible.
        ShowWindow(hwnd(), SW_HIDE);
        ShowWindow(application_.applicationWindow(), SW_MINIMIZE);
        return 0;
      }
      break;
    case WM_DESTROY:
      if (mainForm_) PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd(), message, wParam, lParam);
}

// Returns true if an edit took the focus; the first visible one in creation order wins. A nonzero
// high word means that the window is minimised, and then the focus stays as it is.
bool Win32Form::activated(WPARAM wParam) {
  // Each time the window becomes active the command box takes the focus, while it is shown.
  if (LOWORD(wParam) == WA_INACTIVE || HIWORD(wParam) != 0) return false;
  for (Win32Edit* edit : edits_) {
    if (!edit->visible()) continue;
    SetFocus(edit->hwnd());
    return true;
  }
  return false;
}

}  // namespace ui::win32
