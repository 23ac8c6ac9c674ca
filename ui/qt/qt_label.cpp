#include "ui/qt/qt_label.h"

#include "ui/qt/qt_font.h"
#include "ui/qt/qt_text.h"

namespace ui {

QtLabel::QtLabel(QtApplication& application, QWidget* parent) : QtControl(application, parent) {
  setFocusPolicy(Qt::NoFocus);
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The face stays transparent, as a QLabel's is unless told otherwise; saying so again would
  // give each of the 192 labels a block of extra widget data.
}

void QtLabel::setCaption(const std::string& caption) { setText(ToQString(caption)); }

std::string QtLabel::caption() const { return FromQString(text()); }

void QtLabel::setFont(const FontSpec& font) {
  font_ = font;
  QLabel::setFont(ToQFont(font));
}

}  // namespace ui
