#include "ui/qt/qt_speed_button.h"

#include <qdrawutil.h>

#include <QImage>
#include <QPainter>

#include "ui/qt/qt_accessible.h"
#include "ui/qt/qt_panel.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_ui.h"

namespace ui {
namespace {

// A latched button's face: every other pixel in the highlight colour, the pattern aligned with
// the panel it lies on, so that it meets the neighbouring buttons' as the Win32 build's does.
QBrush LatchedFace(const QPalette& palette) {
  QImage pattern(2, 2, QImage::Format_RGB32);
  const QRgb face = palette.color(QPalette::Button).rgb();
  const QRgb light = palette.color(QPalette::Light).rgb();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) pattern.setPixel(x, y, (x + y) % 2 == 0 ? light : face);
  return QBrush(pattern);
}

}  // namespace

void QtSpeedButton::setCaption(const std::string& caption) {
  caption_ = caption;
  redraw();
}

void QtSpeedButton::activate() {
  application().dispatch([this] { releasedOver(); });
}

void QtSpeedButton::downChanged() {
  redraw();
  AnnounceAccessibleChange(*this);
}

void QtSpeedButton::accessibleTextChanged() { AnnounceAccessibleChange(*this); }

void QtSpeedButton::paint(QPainter& painter) {
  const QPalette& palette = panel().palette();
  const QRect face = rect();
  const bool sunken = down() || pressedIn_;
  qDrawWinButton(&painter, face, palette, sunken, nullptr);
  const QRect inside = face.adjusted(2, 2, -2, -2);
  // The panel paints with its own origin, which is the pattern's.
  if (down() && !pressedIn_)
    painter.fillRect(inside, LatchedFace(palette));
  else
    painter.fillRect(inside, palette.brush(QPalette::Button));
  // A pressed-in face shifts its caption one pixel down and to the right.
  const QRect captionRect = sunken ? face.translated(1, 1) : face;
  painter.setFont(panel().font());
  painter.setPen(palette.color(QPalette::ButtonText));
  painter.drawText(captionRect, Qt::AlignCenter, ToQString(caption_));
}

// The second press of a double-click is a press like any other.
void QtSpeedButton::press(bool /*doubleClick*/) { setPressedIn(true); }

void QtSpeedButton::release(bool over) {
  setPressedIn(false);
  if (over) activate();
}

void QtSpeedButton::setPressedIn(bool pressedIn) {
  if (pressedIn == pressedIn_) return;
  pressedIn_ = pressedIn;
  redraw();
}

}  // namespace ui
