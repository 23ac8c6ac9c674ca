#include "ui/qt/qt_picture.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/qt/qt_ui.h"

namespace ui {

QtPicture::QtPicture(QtApplication& application, QWidget* parent)
    : QtControl(application, parent) {
  setFocusPolicy(Qt::NoFocus);
}

void QtPicture::pictureChanged() {
  const Bitmap& bitmap = picture();
  QImage image(bitmap.width(), bitmap.height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bitmap.width(); ++x) line[x] = 0xFF000000u | bitmap.pixel(x, y);
  }
  image_ = std::move(image);
  update();
}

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
