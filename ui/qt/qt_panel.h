// A panel: a frame with a one-pixel bevel that holds other controls and never takes the focus.
#pragma once

#include <QFrame>

#include "ui/qt/qt_control.h"

namespace ui {

class QtForm;

class QtPanel final : public QtControl<QFrame, Panel> {
 public:
  QtPanel(QtApplication& application, QtForm& form, QWidget* parent);

  void setBounds(const Rect& r) override;
  void setAlign(Align align) override;
  void setBevelOuter(Bevel bevel) override;

  Align align() const { return align_; }

 private:
  QtForm& form_;
  Align align_ = Align::None;
};

}  // namespace ui
