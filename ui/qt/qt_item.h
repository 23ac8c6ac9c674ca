// Controls without a widget of their own (pictures, labels, speed buttons): their panel paints
// them in creation order and gives the left mouse button to the topmost one under the pointer.
// 384 of them fill the channel grid, so each is a few words of state, not a window.
#pragma once

#include <QRect>

#include "ui/ui.h"

class QPainter;

namespace ui {

class QtApplication;
class QtPanel;

// What a panel asks of a control that it paints and hit-tests itself.
class QtItem {
 public:
  QtItem(QtApplication& application, QtPanel& panel);
  QtItem(const QtItem&) = delete;
  QtItem& operator=(const QtItem&) = delete;
  virtual ~QtItem();

  virtual Control& control() = 0;
  virtual Rect box() const = 0;
  virtual bool shown() const = 0;
  QRect rect() const {
    const Rect b = box();
    return {b.left, b.top, b.width, b.height};
  }
  // Paints the control in panel coordinates; the panel has clipped the painter to the box.
  virtual void paint(QPainter& painter) = 0;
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
  // What a screen reader's default action does: a click, as the mouse gives it.
  virtual void activate() {}

  QtPanel& panel() const { return panel_; }
  QtApplication& application() const { return application_; }
  // The id under which assistive technology knows the control; 0 until it asks.
  unsigned accessibleId = 0;

 protected:
  void redraw();

 private:
  QtApplication& application_;
  QtPanel& panel_;
};

template <typename Base>
class QtItemControl : public Base, public QtItem {
 public:
  using QtItem::QtItem;

  Control& control() override { return *this; }
  void setBounds(const Rect& r) override {
    redraw();
    bounds_ = r;
    redraw();
  }
  Rect bounds() const override { return bounds_; }
  void setVisible(bool visible) override {
    if (visible == visible_) return;
    visible_ = visible;
    redraw();
  }
  bool visible() const override { return visible_; }

  Rect box() const override { return bounds_; }
  bool shown() const override { return visible_; }

 private:
  Rect bounds_;
  bool visible_ = true;
};

}  // namespace ui
