#include "ui/qt/qt_panel.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <utility>

#include "ui/qt/qt_accessible.h"
#include "ui/qt/qt_form.h"

namespace ui {

QtItem::QtItem(QtApplication& application, QtPanel& panel)
    : application_(application), panel_(panel) {}

QtItem::~QtItem() { ForgetAccessible(*this); }

// A panel that is not on the screen is painted whole when it is shown; start-up builds the grid
// on the hidden form.
void QtItem::redraw() {
  if (panel_.isVisible()) panel_.update(rect());
}

QtPanel::QtPanel(QtApplication& application, QtForm& form, QWidget* parent)
    : QtControl(application, parent), form_(form) {
  setFocusPolicy(Qt::NoFocus);
  setBevelOuter(Bevel::Raised);
}

QtPanel::~QtPanel() = default;

void QtPanel::setBounds(const Rect& r) {
  QtControl::setBounds(r);
  if (align_ != Align::None) form_.alignPanels();
}

void QtPanel::setAlign(Align align) {
  align_ = align;
  form_.alignPanels();
}

void QtPanel::setBevelOuter(Bevel bevel) {
  switch (bevel) {
    case Bevel::None: setFrameStyle(QFrame::NoFrame); break;
    case Bevel::Lowered: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case Bevel::Raised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
  }
  setLineWidth(1);
}

QtItem* QtPanel::itemAt(QPoint at) const {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if ((*it)->shown() && (*it)->rect().contains(at)) return it->get();
  return nullptr;
}

void QtPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect dirty = event->rect();
  for (const auto& item : items_) {
    const QRect box = item->rect();
    if (!item->shown() || !box.intersects(dirty)) continue;
    painter.setClipRect(box);
    item->paint(painter);
  }
}

void QtPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  leftDown(event->position().toPoint(), false);
}

void QtPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  leftDown(event->position().toPoint(), true);
}

void QtPanel::mouseMoveEvent(QMouseEvent* event) {
  if (tracking_) tracking_->drag(tracking_->rect().contains(event->position().toPoint()));
}

// Qt hands the release to the panel that took the press, wherever it happens; it belongs to
// the control that was pressed.
void QtPanel::mouseReleaseEvent(QMouseEvent* event) {
  QtItem* target = tracking_;
  if (event->button() != Qt::LeftButton || target == nullptr) {
    event->ignore();
    return;
  }
  tracking_ = nullptr;
  target->release(target->rect().contains(event->position().toPoint()));
}

void QtPanel::leftDown(QPoint at, bool doubleClick) {
  QtItem* target = itemAt(at);
  if (target && !target->takesMouse()) target = nullptr;
  // A press whose release never came here (an error box took the mouse) is given up.
  if (tracking_ && tracking_ != target) std::exchange(tracking_, nullptr)->cancel();
  tracking_ = target;
  if (target) target->press(doubleClick);
}

}  // namespace ui
