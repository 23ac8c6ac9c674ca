#include "ui/qt/qt_font.h"

#include "ui/qt/qt_text.h"

namespace ui {

QFont ToQFont(const FontSpec& spec) {
  QFont font(ToQString(spec.name));
  font.setStyleHint(QFont::SansSerif);
  // A negative height is the character height; a positive one, the cell height, is taken as
  // the same, which is near enough for the small fonts of a dialog.
  if (spec.height != 0) font.setPixelSize(spec.height < 0 ? -spec.height : spec.height);
  return font;
}

}  // namespace ui
