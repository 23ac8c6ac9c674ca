// Controls without a window of their own (speed buttons, pictures, labels): their panel draws
// them in creation order and gives the left mouse button to the topmost one under the pointer.
#pragma once

#include <windows.h>

#include "ui/ui.h"
#include "ui/win32/win32_panel.h"

namespace ui::win32 {

// What a panel asks of a control that it draws and hit-tests itself.
class Windowless {
 public:
  virtual ~Windowless() = default;
  virtual Rect box() const = 0;
  virtual bool shown() const = 0;
  // Draws the control in panel coordinates; the panel has clipped the DC to the box.
  virtual void paint(HDC dc) = 0;
  // False: a press over the control does nothing, and it hides what lies beneath.
  virtual bool takesMouse() const { return false; }
  // The left button went down over the control, which now follows the mouse until the
  // release; doubleClick for the second press of a double-click.
  virtual void press(bool /*doubleClick*/) {}
  virtual void drag(bool /*over*/) {}
  // The left button came up; over: the pointer is inside the control's box.
  virtual void release(bool /*over*/) {}
  // The mouse was taken away before the release.
  virtual void cancel() {}
};

template <typename Base>
class WindowlessControl : public Base, public Windowless {
 public:
  explicit WindowlessControl(Win32Panel& panel) : panel_(panel) { panel_.adopt(*this); }

  void setBounds(const Rect& r) override {
    panel_.invalidate(bounds_);
    bounds_ = r;
    panel_.invalidate(bounds_);
  }
  Rect bounds() const override { return bounds_; }
  void setVisible(bool visible) override {
    if (visible == visible_) return;
    visible_ = visible;
    panel_.invalidate(bounds_);
  }
  bool visible() const override { return visible_; }

  Rect box() const override { return bounds_; }
  bool shown() const override { return visible_; }

 protected:
  Win32Panel& panel() const { return panel_; }
  void redraw() { panel_.invalidate(bounds_); }
  RECT rect() const {
    return {bounds_.left, bounds_.top, bounds_.left + bounds_.width, bounds_.top + bounds_.height};
  }

 private:
  Win32Panel& panel_;
  Rect bounds_;
  bool visible_ = true;
};

}  // namespace ui::win32
