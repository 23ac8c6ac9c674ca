#include "ui/qt/qt_speed_button.h"

#include <qdrawutil.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "ui/qt/qt_accessible.h"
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

QtSpeedButton::QtSpeedButton(QtApplication& application, QWidget* parent)
    : QtControl(application, parent) {
  setFocusPolicy(Qt::NoFocus);
}

void QtSpeedButton::setCaption(const std::string& caption) {
  caption_ = caption;
  update();
}

void QtSpeedButton::activate() {
  application().dispatch([this] { releasedOver(); });
}

void QtSpeedButton::downChanged() {
  update();
  AnnounceAccessibleChange(this, *this);
}

void QtSpeedButton::accessibleTextChanged() { AnnounceAccessibleChange(this, *this); }

void QtSpeedButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const bool sunken = down() || pressedIn_;
  qDrawWinButton(&painter, rect(), palette(), sunken, nullptr);
  const QRect inside = rect().adjusted(2, 2, -2, -2);
  if (down() && !pressedIn_) {
    painter.setBrushOrigin(-pos());  // the pattern's origin is the panel's
    painter.fillRect(inside, LatchedFace(palette()));
  } else {
    painter.fillRect(inside, palette().brush(QPalette::Button));
  }
  // A pressed-in face shifts its caption one pixel down and to the right.
  const QRect captionRect = sunken ? rect().translated(1, 1) : rect();
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.drawText(captionRect, Qt::AlignCenter, ToQString(caption_));
}

void QtSpeedButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = true;
  setPressedIn(true);
}

// The second press of a double-click is a press like any other.
void QtSpeedButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void QtSpeedButton::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_) setPressedIn(rect().contains(event->position().toPoint()));
}

void QtSpeedButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) {
    event->ignore();
    return;
  }
  pressed_ = false;
  setPressedIn(false);
  if (!rect().contains(event->position().toPoint())) return;
  application().dispatch([this] { releasedOver(); });
}

void QtSpeedButton::setPressedIn(bool pressedIn) {
  if (pressedIn == pressedIn_) return;
  pressedIn_ = pressedIn;
  update();
}

}  // namespace ui
