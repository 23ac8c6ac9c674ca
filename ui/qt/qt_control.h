// What every Qt control of the window layer shares: the widget is the control, so bounds and
// visibility are the widget's own.
#pragma once

#include <QWidget>

#include "ui/ui.h"

namespace ui {

class QtApplication;

template <typename Widget, typename Interface>
class QtControl : public Widget, public Interface {
 public:
  QtControl(QtApplication& application, QWidget* parent)
      : Widget(parent), application_(application) {}

  void setBounds(const Rect& r) override { Widget::setGeometry(r.left, r.top, r.width, r.height); }
  Rect bounds() const override {
    const QRect r = Widget::geometry();
    return {r.x(), r.y(), r.width(), r.height()};
  }
  // Also the widget's own setVisible, so that show() and hide() come here too.
  void setVisible(bool visible) override { Widget::setVisible(visible); }
  // The control's own visible setting: a child not hidden is visible once its window is shown.
  bool visible() const override {
    return Widget::isWindow() ? Widget::isVisible() : !Widget::isHidden();
  }

 protected:
  QtApplication& application() { return application_; }

 private:
  QtApplication& application_;
};

}  // namespace ui
