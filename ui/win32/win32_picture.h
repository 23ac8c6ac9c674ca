// A picture control drawn by its panel: its bitmap at the top left of its box, unscaled.
#pragma once

#include "ui/win32/windowless.h"

namespace ui::win32 {

class Win32Picture final : public WindowlessControl<Picture> {
 public:
  explicit Win32Picture(Win32Panel& panel) : WindowlessControl(panel) {}

  void paint(HDC dc) override;
  bool takesMouse() const override { return true; }
  void press(bool doubleClick) override;
  void release(bool over) override;
  void cancel() override { armed_ = false; }

 private:
  void pictureChanged() override { redraw(); }
  void hintChanged() override { panel().setHint(*this, bounds(), hint()); }

  bool armed_ = false;  // a plain press is held: a release over the picture clicks it
};

}  // namespace ui::win32
