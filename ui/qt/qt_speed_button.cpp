#include "ui/qt/qt_speed_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

#include "ui/qt/qt_text.h"
#include "ui/qt/qt_ui.h"

namespace ui {

QtSpeedButton::QtSpeedButton(QtApplication& application, QWidget* parent)
    : QtControl(application, parent) {
  setFocusPolicy(Qt::NoFocus);
}

void QtSpeedButton::setCaption(const std::string& caption) {
  caption_ = caption;
  update();
}

void QtSpeedButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const bool sunken = down() || pressedIn_;
  const QBrush face = palette().brush(QPalette::Button);
  qDrawWinButton(&painter, rect(), palette(), sunken, &face);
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
