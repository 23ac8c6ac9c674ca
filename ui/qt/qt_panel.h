// A panel: a frame with a one-pixel bevel that holds other controls and never takes the focus.
// It paints and hit-tests the controls without a widget of their own that lie on it.
#pragma once

#include <QFrame>
#include <QRect>
#include <memory>
#include <vector>

#include "ui/qt/qt_control.h"
#include "ui/qt/qt_frame.h"
#include "ui/qt/qt_item.h"

namespace ui {

class QtForm;

class QtPanel final : public QtControl<QFrame, Panel> {
 public:
  QtPanel(QtApplication& application, QtForm& form, QWidget* parent);
  ~QtPanel() override;

  void setBounds(const Rect& r) override;
  void setAlign(Align align) override;
  void setBevelOuter(Bevel bevel) override;

  Align align() const { return align_; }

  // Puts a control on top of those placed before it; the panel owns it.
  template <typename Item>
  Item& adopt(std::unique_ptr<Item> item) {
    Item& placed = *item;
    items_.push_back(std::move(item));
    return placed;
  }
  // Bottom first, in creation order.
  const std::vector<std::unique_ptr<QtItem>>& items() const { return items_; }
  // The topmost shown control whose box holds the point; nullptr where there is none.
  QtItem* itemAt(QPoint at) const;
  // A box of the panel shows what is no longer so. However many commands run meanwhile, the
  // union of their boxes is handed to Qt once, after the turn of the loop, and at most once a
  // frame of the display: within a frame of the last hand-over it waits for the frame's end,
  // so the last change is always shown.
  void markStale(const QRect& box);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void leftDown(QMouseEvent* event, bool doubleClick);
  void flushStale();

  QtForm& form_;
  Align align_ = Align::None;
  std::vector<std::unique_ptr<QtItem>> items_;
  PaintedPress press_;
  QRect stale_;
  bool flushPosted_ = false;
  FrameLimit frame_{[this] { flushStale(); }};
};

}  // namespace ui
