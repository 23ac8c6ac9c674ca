// A picture control: its bitmap drawn 1:1 and opaque at its top left corner. A left click
// fires at the release over the picture; the second press of a double-click fires at once.
#pragma once

#include <QImage>

#include "ui/qt/qt_item.h"

namespace ui {

class QtPicture final : public QtItemControl<Picture> {
 public:
  using QtItemControl::QtItemControl;

  void paint(QPainter& painter) override;
  bool takesMouse() const override { return true; }
  void press(bool doubleClick) override;
  void release(bool over) override;
  void cancel() override { armed_ = false; }
  void activate() override;

 protected:
  void pictureChanged() override;
  void accessibleTextChanged() override;
  void hintChanged() override;

 private:
  QImage image_;
  bool armed_ = false;  // a left press on the picture waits for its release
};

}  // namespace ui
