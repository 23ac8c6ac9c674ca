// A picture control: its bitmap drawn 1:1 and opaque at its top left corner. A left click
// fires at the release over the picture; the second press of a double-click fires at once.
#pragma once

#include <QImage>
#include <QWidget>

#include "ui/qt/qt_control.h"

namespace ui {

class QtPicture final : public QtControl<QWidget, Picture> {
 public:
  QtPicture(QtApplication& application, QWidget* parent);

  // What a screen reader's default action does: a click, as the mouse gives it.
  void activate();

 protected:
  void pictureChanged() override;
  void accessibleTextChanged() override;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  bool pressed_ = false;  // a left press on the picture waits for its release
};

}  // namespace ui
