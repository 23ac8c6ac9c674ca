// The painted controls of the Win32 window layer (ui/painted.h): their panel draws them into
// its device context.
#pragma once

#include <windows.h>

#include "ui/painted.h"
#include "ui/ui.h"
#include "ui/win32/win32_panel.h"

namespace ui::win32 {

class Windowless : public PaintedControl {
 public:
  explicit Windowless(Win32Panel& panel) : panel_(panel) { panel_.adopt(*this); }

  // Draws the control in panel coordinates; the panel has clipped the DC to the box.
  virtual void paint(HDC dc) = 0;

 protected:
  Win32Panel& panel() const { return panel_; }
  void repaint(const Rect& box) { panel_.invalidate(box); }
  RECT rect() const {
    const Rect b = box();
    return {b.left, b.top, b.left + b.width, b.top + b.height};
  }

 private:
  Win32Panel& panel_;
};

template <typename Base>
class WindowlessControl : public Painted<Base, Windowless> {
 public:
  using Painted<Base, Windowless>::Painted;
};

}  // namespace ui::win32
