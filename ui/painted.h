// Controls without a window or widget of their own (pictures, labels, speed buttons): their
// panel paints them in creation order and gives the left mouse button to the topmost one under
// the pointer. 384 of them fill the channel grid, so each is a few words of state, not a
// window. Here is what every toolkit shares; each toolkit paints them and reaches its panel.
#pragma once

#include <utility>

#include "ui/ui.h"

namespace ui {

// What a panel asks of a control that it paints and hit-tests itself.
class PaintedControl {
 public:
  virtual ~PaintedControl() = default;

  virtual Rect box() const = 0;
  virtual bool shown() const = 0;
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

inline bool Contains(const Rect& r, int x, int y) {
  return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}

// The topmost shown control whose box holds the point, of controls listed bottom first;
// nullptr where there is none.
template <typename Controls>
auto TopmostAt(const Controls& controls, int x, int y) -> decltype(&**controls.begin()) {
  for (auto it = controls.rbegin(); it != controls.rend(); ++it)
    if ((*it)->shown() && Contains((*it)->box(), x, y)) return &**it;
  return nullptr;
}

// The control that a press at the point goes to: the topmost one there, if it takes the mouse.
template <typename Controls>
PaintedControl* PressTarget(const Controls& controls, int x, int y) {
  PaintedControl* target = TopmostAt(controls, x, y);
  return target && target->takesMouse() ? target : nullptr;
}

// Who owns the left button's press on a panel: the control it went down on follows the mouse
// until the release, which belongs to it wherever it happens.
class PaintedPress {
 public:
  PaintedControl* owner() const { return owner_; }
  // The left button went down over target (nullptr: over nothing that takes the mouse). A
  // press whose release never came here (an error box took the mouse) is given up.
  void press(PaintedControl* target, bool doubleClick) {
    if (owner_ && owner_ != target) std::exchange(owner_, nullptr)->cancel();
    owner_ = target;
    if (target) target->press(doubleClick);
  }
  void drag(int x, int y) {
    if (owner_) owner_->drag(Contains(owner_->box(), x, y));
  }
  // The press is over: its owner, which owns it no longer, for the release; nullptr when no
  // control owned it.
  PaintedControl* end() { return std::exchange(owner_, nullptr); }
  static void Release(PaintedControl& owner, int x, int y) {
    owner.release(Contains(owner.box(), x, y));
  }
  void cancel() {
    if (PaintedControl* owner = end()) owner->cancel();
  }

 private:
  PaintedControl* owner_ = nullptr;
};

// A control of the window layer (Picture, Label, SpeedButton) painted by its panel: its box and
// whether it shows. Item is the toolkit's painted control, which repaints a box of its panel.
template <typename Base, typename Item>
class Painted : public Base, public Item {
 public:
  using Item::Item;

  void setBounds(const Rect& r) override {
    this->repaint(bounds_);
    bounds_ = r;
    this->repaint(bounds_);
  }
  Rect bounds() const override { return bounds_; }
  void setVisible(bool visible) override {
    if (visible == visible_) return;
    visible_ = visible;
    this->repaint(bounds_);
  }
  bool visible() const override { return visible_; }

  Rect box() const override { return bounds_; }
  bool shown() const override { return visible_; }

 protected:
  void redraw() { this->repaint(bounds_); }

 private:
  Rect bounds_;
  bool visible_ = true;
};

}  // namespace ui
