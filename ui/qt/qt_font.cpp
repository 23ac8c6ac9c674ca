#include "ui/qt/qt_font.h"

#include "ui/qt/qt_text.h"

namespace ui {

QFont ToQFont(const FontSpec& design) {
  QFont font(ToQString(design.name));
  font.setStyleHint(QFont::SansSerif);
  // A negative height is the character height; a positive one, the cell height, is taken as
  // the same, which is near enough for the small fonts of a dialog.
  if (design.height != 0) font.setPixelSize(design.height < 0 ? -design.height : design.height);
  return font;
}

}  // namespace ui
