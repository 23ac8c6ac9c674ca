/*
 * Keeps a caption and an optional font and draws them in paint; both setters store the new value
 * and then ask for a redraw.
 */
#include "ui/win32/win32_label.h"

#include "ui/win32/win32_form.h"
#include "ui/win32/win32_ui.h"

namespace ui::win32 {

void Win32Label::setCaption(const std::string& caption) {
  caption_ = caption;
  redraw();
}

void Win32Label::setFont(const FontSpec& font) {
  font_ = font;
  hfont_ = panel().form().application().fonts().get(font);
  redraw();
}

FontSpec Win32Label::font() const { return font_ ? *font_ : panel().form().fontSpec(); }

void Win32Label::paint(HDC dc) {
  RECT r = rect();
  // Until setFont is called hfont_ is null, and the form's current font is looked up at each
  // paint.
  HGDIOBJ oldFont = SelectObject(dc, hfont_ ? hfont_ : panel().form().font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  DrawTextA(dc, caption_.c_str(), -1, &r, DT_CENTER | DT_TOP | DT_EXPANDTABS);
  SelectObject(dc, oldFont);
}

}  // namespace ui::win32
