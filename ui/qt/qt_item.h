// The painted controls of the Qt window layer (ui/painted.h): a panel widget paints them with a
// QPainter; a screen reader knows each by its id.
#pragma once

#include <QRect>

#include "ui/painted.h"
#include "ui/ui.h"

class QPainter;

namespace ui {

class QtApplication;
class QtPanel;

class QtItem : public PaintedControl {
 public:
  QtItem(QtApplication& application, QtPanel& panel);
  QtItem(const QtItem&) = delete;
  QtItem& operator=(const QtItem&) = delete;
  ~QtItem() override;

  virtual Control& control() = 0;
  QRect rect() const {
    const Rect b = box();
    return {b.left, b.top, b.width, b.height};
  }
  // Paints the control in panel coordinates; the panel has clipped the painter to the box.
  virtual void paint(QPainter& painter) = 0;
  // What a screen reader's default action does: a click, as the mouse gives it.
  virtual void activate() {}

  QtPanel& panel() const { return panel_; }
  QtApplication& application() const { return application_; }
  // The id under which assistive technology knows the control; 0 until it asks.
  unsigned accessibleId = 0;

 protected:
  void repaint(const Rect& box);

 private:
  QtApplication& application_;
  QtPanel& panel_;
};

template <typename Base>
class QtItemControl : public Painted<Base, QtItem> {
 public:
  using Painted<Base, QtItem>::Painted;

  Control& control() override { return *this; }
};

}  // namespace ui
