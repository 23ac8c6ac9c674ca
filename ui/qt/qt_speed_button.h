// A speed button: a flat-faced button drawn with a bevel that never takes the focus. It acts at
// the release of the left button over it.
#pragma once

#include <QWidget>
#include <string>

#include "ui/qt/qt_control.h"

namespace ui {

class QtSpeedButton final : public QtControl<QWidget, SpeedButton> {
 public:
  QtSpeedButton(QtApplication& application, QWidget* parent);

  void setCaption(const std::string& caption) override;
  std::string caption() const override { return caption_; }
  // What a screen reader's default action does: a click, as the mouse gives it.
  void activate();

 protected:
  void downChanged() override;
  void accessibleTextChanged() override;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setPressedIn(bool pressedIn);

  std::string caption_;
  bool pressed_ = false;    // the left button went down on the button and is still held
  bool pressedIn_ = false;  // drawn pressed in: held, and the pointer over the button
};

}  // namespace ui
