// A speed button: a flat-faced button drawn with a bevel that never takes the focus. It acts at
// the release of the left button over it.
#pragma once

#include <string>

#include "ui/qt/qt_item.h"

namespace ui {

class QtSpeedButton final : public QtItemControl<SpeedButton> {
 public:
  using QtItemControl::QtItemControl;

  void setCaption(const std::string& caption) override;
  std::string caption() const override { return caption_; }

  void paint(QPainter& painter) override;
  bool takesMouse() const override { return true; }
  void press(bool doubleClick) override;
  void drag(bool over) override { setPressedIn(over); }
  void release(bool over) override;
  void cancel() override { setPressedIn(false); }
  void activate() override;

 protected:
  void downChanged() override;
  void accessibleTextChanged() override;

 private:
  void setPressedIn(bool pressedIn);

  std::string caption_;
  bool pressedIn_ = false;  // drawn pressed in: held, and the pointer over the button
};

}  // namespace ui
