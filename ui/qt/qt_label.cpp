/*
 * Keeps a label's caption and font and draws them whenever the panel paints its items.
 */
#include "ui/qt/qt_label.h"

#include <QPainter>

#include "ui/qt/qt_font.h"
#include "ui/qt/qt_panel.h"
#include "ui/qt/qt_text.h"

namespace ui {

void QtLabel::setCaption(const std::string& caption) {
  caption_ = caption;
  redraw();
}

void QtLabel::setFont(const FontSpec& font) {
  font_ = font;
  qfont_ = ToQFont(font);
  redraw();
}

QFont QtLabel::qfont() const { return qfont_ ? *qfont_ : panel().font(); }

void QtLabel::paint(QPainter& painter) {
  // Looked up at each paint, so a label without its own font takes the panel's current one.
  painter.setFont(qfont_ ? *qfont_ : panel().font());
  painter.setPen(panel().palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, ToQString(caption_));
}

}  // namespace ui
