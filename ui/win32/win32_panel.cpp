#include "ui/win32/win32_panel.h"

#include <commctrl.h>
#include <windowsx.h>

#include "ui/win32/win32_form.h"
#include "ui/win32/windowless.h"

namespace ui::win32 {
namespace {

POINT pointOf(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

void Win32Panel::registerClass(HINSTANCE instance) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Window::windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  RegisterClassExA(&wc);
}

Win32Panel::Win32Panel(Win32Form& form, Win32Panel* parentPanel)
    : form_(form), parentPanel_(parentPanel) {
  HWND parent = parentPanel ? parentPanel->hwnd() : form.hwnd();
  create(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0,
         parent);
}

Win32Panel::~Win32Panel() {
  if (tooltip_ != nullptr) DestroyWindow(tooltip_);
  if (HWND hwnd = detach()) DestroyWindow(hwnd);
}

// One tooltip control per panel, a tool for each control with a hint: its id is the control,
// its area the control's box. The tooltip watches the panel's mouse messages itself.
void Win32Panel::setHint(const Windowless& control, const Rect& box, const std::string& hint) {
  if (tooltip_ == nullptr) {
    if (hint.empty()) return;
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    tooltip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(),
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    if (tooltip_ == nullptr) return;
  }
  TTTOOLINFOA tool = {};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = hwnd();
  tool.uId = reinterpret_cast<UINT_PTR>(&control);
  SendMessageA(tooltip_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  if (hint.empty()) return;
  tool.rect = {box.left, box.top, box.left + box.width, box.top + box.height};
  std::string text = hint;  // the tooltip keeps its own copy
  tool.lpszText = text.data();
  SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32Panel::setBounds(const Rect& r) { SetChildBounds(hwnd(), r); }

Rect Win32Panel::bounds() const { return ChildBounds(hwnd()); }

void Win32Panel::setVisible(bool visible) { ShowWindow(hwnd(), visible ? SW_SHOW : SW_HIDE); }

bool Win32Panel::visible() const { return Shown(hwnd()); }

void Win32Panel::setAlign(Align align) {
  align_ = align;
  form_.layOut(parentPanel_);
}

void Win32Panel::setBevelOuter(Bevel bevel) {
  bevel_ = bevel;
  InvalidateRect(hwnd(), nullptr, FALSE);
  form_.layOut(this);
}

void Win32Panel::adopt(Windowless& control) { controls_.push_back(&control); }

// Under Wine every invalidation is a round trip to the server: the boxes that the commands of one
// turn of the loop change are gathered and invalidated as one rectangle, from a message that
// the panel posts itself and that comes before the paint.
void Win32Panel::invalidate(const Rect& r) {
  if (r.width <= 0 || r.height <= 0) return;
  const RECT rect = {r.left, r.top, r.left + r.width, r.top + r.height};
  if (IsRectEmpty(&stale_))
    stale_ = rect;
  else
    UnionRect(&stale_, &stale_, &rect);
  if (flushPosted_) return;
  flushPosted_ = PostMessageA(hwnd(), kFlushStale, 0, 0) != FALSE;
  if (!flushPosted_) flushStale();  // the queue is full: invalidate at once rather than never
}

// A window that is not on the screen is painted whole when it is shown; start-up builds the
// grid on the hidden form.
void Win32Panel::flushStale() {
  flushPosted_ = false;
  const RECT stale = stale_;
  stale_ = RECT{};
  if (!IsRectEmpty(&stale) && IsWindowVisible(hwnd())) InvalidateRect(hwnd(), &stale, FALSE);
}

LRESULT Win32Panel::handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  switch (message) {
    case WM_ERASEBKGND: return 1;  // the paint fills every pixel
    case WM_PAINT: paint(); return 0;
    case kFlushStale: flushStale(); return 0;
    case WM_SIZE: form_.layOut(this); return 0;
    case WM_LBUTTONDOWN: leftDown(pointOf(lParam), false); return 0;
    case WM_LBUTTONDBLCLK: leftDown(pointOf(lParam), true); return 0;
    case WM_MOUSEMOVE: mouseMove(pointOf(lParam)); return 0;
    case WM_LBUTTONUP: leftUp(pointOf(lParam)); return 0;
    case WM_CAPTURECHANGED: captureLost(); return 0;
  }
  return DefWindowProcA(hwnd(), message, wParam, lParam);
}

void Win32Panel::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  RECT client;
  GetClientRect(hwnd(), &client);
  // Drawn off screen and copied in one go, so the grid never flickers.
  HDC canvas = CreateCompatibleDC(dc);
  HBITMAP surface = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ oldSurface = SelectObject(canvas, surface);

  FillRect(canvas, &client, GetSysColorBrush(COLOR_BTNFACE));
  if (bevel_ == Bevel::Lowered) DrawEdge(canvas, &client, BDR_SUNKENOUTER, BF_RECT);
  if (bevel_ == Bevel::Raised) DrawEdge(canvas, &client, BDR_RAISEDINNER, BF_RECT);
  for (Windowless* control : controls_) {
    if (!control->shown()) continue;
    const Rect b = control->box();
    RECT r = {b.left, b.top, b.left + b.width, b.top + b.height};
    RECT overlap;
    if (!IntersectRect(&overlap, &r, &ps.rcPaint)) continue;
    int saved = SaveDC(canvas);
    IntersectClipRect(canvas, r.left, r.top, r.right, r.bottom);
    control->paint(canvas);
    RestoreDC(canvas, saved);
  }

  BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
         ps.rcPaint.bottom - ps.rcPaint.top, canvas, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
  SelectObject(canvas, oldSurface);
  DeleteObject(surface);
  DeleteDC(canvas);
  EndPaint(hwnd(), &ps);
}

void Win32Panel::leftDown(POINT at, bool doubleClick) {
  // The mouse is captured while a press is held: no other press comes before its release.
  if (press_.owner()) return;
  PaintedControl* target = PressTarget(controls_, at.x, at.y);
  if (target == nullptr) return;
  SetCapture(hwnd());
  press_.press(target, doubleClick);
}

void Win32Panel::mouseMove(POINT at) { press_.drag(at.x, at.y); }

void Win32Panel::leftUp(POINT at) {
  // The press ends before the capture goes, so that losing it cancels nothing.
  PaintedControl* target = press_.end();
  if (target == nullptr) return;
  ReleaseCapture();
  PaintedPress::Release(*target, at.x, at.y);
}

void Win32Panel::captureLost() { press_.cancel(); }

}  // namespace ui::win32
