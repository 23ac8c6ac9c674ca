#include "ui/qt/qt_panel.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <utility>

#include "ui/qt/qt_accessible.h"
#include "ui/qt/qt_form.h"
#include "ui/qt/qt_text.h"

namespace ui {

QtItem::QtItem(QtApplication& application, QtPanel& panel)
    : application_(application), panel_(panel) {}

QtItem::~QtItem() { ForgetAccessible(*this); }

void QtItem::repaint(const Rect& box) {
  panel_.markStale(QRect(box.left, box.top, box.width, box.height));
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

void QtPanel::markStale(const QRect& box) {
  if (box.isEmpty()) return;
  stale_ = stale_.united(box);
  if (flushPosted_ || frame_.waiting() || !frame_.due()) return;
  flushPosted_ = true;
  QMetaObject::invokeMethod(
      this, [this] { flushStale(); }, Qt::QueuedConnection);
}

// A panel that is not on the screen is painted whole when it is shown; start-up builds the grid
// on the hidden form.
void QtPanel::flushStale() {
  flushPosted_ = false;
  const QRect stale = std::exchange(stale_, QRect());
  if (!isVisible() || stale.isEmpty()) return;
  frame_.shown();
  update(stale);
}

QtItem* QtPanel::itemAt(QPoint at) const { return TopmostAt(items_, at.x(), at.y()); }

// The hint of the control under the pointer, as a tooltip over that control's box.
bool QtPanel::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QtControl::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  QtItem* item = itemAt(help->pos());
  if (item == nullptr || item->control().hint().empty()) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  QToolTip::showText(help->globalPos(), ToQString(item->control().hint()), this, item->rect());
  return true;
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

void QtPanel::mousePressEvent(QMouseEvent* event) { leftDown(event, false); }

void QtPanel::mouseDoubleClickEvent(QMouseEvent* event) { leftDown(event, true); }

void QtPanel::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  press_.drag(at.x(), at.y());
}

// Qt hands the release to the panel that took the press, wherever it happens.
void QtPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || press_.owner() == nullptr) {
    event->ignore();
    return;
  }
  const QPoint at = event->position().toPoint();
  PaintedPress::Release(*press_.end(), at.x(), at.y());
}

// Only the left button presses a painted control; the others go on to the parent.
void QtPanel::leftDown(QMouseEvent* event, bool doubleClick) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const QPoint at = event->position().toPoint();
  press_.press(PressTarget(items_, at.x(), at.y()), doubleClick);
}

}  // namespace ui
