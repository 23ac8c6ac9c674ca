/*
 * Draws a speed button and turns mouse calls into a click. press, drag, release and cancel set
 * held_ and pressed_, showPressed redraws only on a change, and paint combines pressed_ with the
 * latched state from down(). A release over the button hands releasedOver to the application's
 * dispatch.
 */
#include "ui/win32/win32_speed_button.h"

#include "ui/win32/win32_form.h"
#include "ui/win32/win32_ui.h"

namespace ui::win32 {
namespace {

HBRUSH CreateLatchedBrush() {
  // A latched button's face: every other pixel in the highlight colour.
  const std::uint32_t face = GetSysColor(COLOR_BTNFACE);
  const std::uint32_t light = GetSysColor(COLOR_BTNHIGHLIGHT);
  // GetSysColor gives 0x00BBGGRR but a 32-bit DIB pixel is 0x00RRGGBB, so red and blue swap:
  // 0xC8D0D4 becomes 0xD4D0C8.
  auto bgr = [](std::uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
  struct {
    BITMAPINFOHEADER header;
    std::uint32_t pixels[64];
  } pattern = {};
  pattern.header.biSize = sizeof pattern.header;
  pattern.header.biWidth = 8;
  pattern.header.biHeight = 8;
  pattern.header.biPlanes = 1;
  pattern.header.biBitCount = 32;
  pattern.header.biCompression = BI_RGB;
  for (int i = 0; i < 64; ++i) pattern.pixels[i] = bgr(((i / 8 + i % 8) % 2) ? light : face);
  return CreateDIBPatternBrushPt(&pattern, DIB_RGB_COLORS);
}

}  // namespace

void Win32SpeedButton::setCaption(const std::string& caption) {
  caption_ = caption;
  redraw();
}

void Win32SpeedButton::paint(HDC dc) {
  RECT r = rect();
  const bool sunk = pressed_ || down();
  // BF_ADJUST shrinks r to the inside of the edge, so the fill below does not paint over it.
  DrawEdge(dc, &r, sunk ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  if (down() && !pressed_) {
    HBRUSH latched = CreateLatchedBrush();
    FillRect(dc, &r, latched);
    DeleteObject(latched);
  } else {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  }
  if (sunk) OffsetRect(&r, 1, 1);
  HGDIOBJ oldFont = SelectObject(dc, panel().form().font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  DrawTextA(dc, caption_.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, oldFont);
}

void Win32SpeedButton::showPressed(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  redraw();
}

void Win32SpeedButton::press(bool /*doubleClick*/) {
  held_ = true;
  showPressed(true);
}

void Win32SpeedButton::drag(bool over) {
  // held_ outlasts the pointer leaving, so coming back pushes the button in again.
  if (held_) showPressed(over);
}

void Win32SpeedButton::release(bool over) {
  held_ = false;
  showPressed(false);
  // Both flags are cleared before this, so releasedOver finds the button no longer held.
  if (over) panel().form().application().dispatch([this] { releasedOver(); });
}

void Win32SpeedButton::cancel() {
  held_ = false;
  showPressed(false);
}

}  // namespace ui::win32
