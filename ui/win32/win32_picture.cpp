#include "ui/win32/win32_picture.h"

#include "ui/win32/win32_form.h"
#include "ui/win32/win32_ui.h"

namespace ui::win32 {

void Win32Picture::paint(HDC dc) {
  const Bitmap& bitmap = picture();
  if (bitmap.width() == 0 || bitmap.height() == 0) return;
  // 0xRRGGBB in a 32-bit word is, byte by byte, the blue-green-red order of a 32-bit DIB.
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = bitmap.width();
  info.bmiHeader.biHeight = -bitmap.height();  // row 0 at the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const Rect b = bounds();
  SetDIBitsToDevice(dc, b.left, b.top, bitmap.width(), bitmap.height(), 0, 0, 0, bitmap.height(),
                    bitmap.pixels().data(), &info, DIB_RGB_COLORS);
}

void Win32Picture::press(bool doubleClick) {
  armed_ = !doubleClick;
  // The second press of a double-click is the double-click itself; its release does nothing.
  if (doubleClick && onDblClick)
    panel().form().application().dispatch([this] { onDblClick(this); });
}

void Win32Picture::release(bool over) {
  const bool clicked = armed_ && over;
  armed_ = false;
  if (clicked && onClick) panel().form().application().dispatch([this] { onClick(this); });
}

}  // namespace ui::win32
