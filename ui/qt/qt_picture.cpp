#include "ui/qt/qt_picture.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/qt/qt_accessible.h"
#include "ui/qt/qt_ui.h"

namespace ui {

QtPicture::QtPicture(QtApplication& application, QWidget* parent) : QtControl(application, parent) {
  setFocusPolicy(Qt::NoFocus);
}

void QtPicture::pictureChanged() {
  image_ = application().imageOf(picture());
  update();
}

void QtPicture::activate() {
  application().dispatch([this] {
    if (onClick) onClick(this);
  });
}

void QtPicture::accessibleTextChanged() { AnnounceAccessibleChange(this, *this); }

void QtPicture::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawImage(0, 0, image_);
}

void QtPicture::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = true;
}

void QtPicture::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = false;  // the release after it does nothing
  application().dispatch([this] {
    if (onDblClick) onDblClick(this);
  });
}

void QtPicture::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) {
    event->ignore();
    return;
  }
  pressed_ = false;
  // Qt hands the release to the pressed widget wherever it happens; only one over it clicks.
  if (!rect().contains(event->position().toPoint())) return;
  application().dispatch([this] {
    if (onClick) onClick(this);
  });
}

}  // namespace ui
