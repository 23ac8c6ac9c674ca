/*
 * Paints the model's rows directly from the model and keeps no copy of them. The vertical scroll
 * bar counts rows, so its value is the index of the first row painted, while the horizontal one
 * counts pixels. New rows and resizes set both ranges through updateRanges(), and painting reads
 * the positions back. Painting also measures the lines it draws and widens the horizontal range
 * when one is wider than before.
 */
#include "app/board_view/access_list.h"

#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "app/board_view/board_model.h"

namespace board_view {
namespace {

constexpr int kTextMargin = 4;

}  // namespace

AccessList::AccessList(const BoardModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
  // RowText() pads its columns with spaces, which line up only in a fixed-pitch font. The font is
  // set before fontMetrics() is read for the scroll step below.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth());
  setAccessibleName("Port accesses");
  rowsChanged();
}

int AccessList::rowHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int AccessList::rowsOnScreen() const {
  // Counts whole rows, and at least one in a view too low for it: 260 pixels with rows of 15 give
  // (260 - 8) / 15 = 16.
  return std::max(1, (viewport()->height() - 2 * kTextMargin) / rowHeight());
}

std::size_t AccessList::rowCount() const { return model_.rows().size(); }

std::size_t AccessList::firstShownRow() const {
  return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

QString AccessList::rowText(std::size_t row) const {
  return QString::fromStdString(RowText(model_.rows()[row], model_.boardBase()));
}

QString AccessList::text() const {
  QStringList lines;
  for (std::size_t row = 0; row < rowCount(); ++row) lines << rowText(row);
  return lines.join('\n');
}

QString AccessList::newestText() const {
  QStringList lines;
  const std::size_t count = rowCount();
  // Taking the smaller value keeps the unsigned subtraction from wrapping: 4 rows start at 0, 20
  // rows at 11.
  for (std::size_t row = count - std::min(count, kDescribedRows); row < count; ++row)
    lines << rowText(row);
  return lines.join('\n');
}

void AccessList::rowsChanged() {
  updateRanges(true);
  viewport()->update();
  // Only a changed description is announced; an unchanged one costs no event.
  const QString described = newestText();
  if (accessibleDescription() != described) setAccessibleDescription(described);
}

void AccessList::updateRanges(bool toNewest) {
  // With 100 rows and 16 on screen the range ends at 84, where rows 84 to 99 fill the view.
  const int hidden = std::max(0, static_cast<int>(rowCount()) - rowsOnScreen());
  verticalScrollBar()->setPageStep(rowsOnScreen());
  verticalScrollBar()->setRange(0, hidden);
  if (toNewest) verticalScrollBar()->setValue(hidden);
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, widest_ + 2 * kTextMargin - viewport()->width()));
}

void AccessList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Asked before updateRanges() moves the maximum: a list at its newest row stays there, one
  // scrolled back keeps its place as far as the new range allows.
  const bool atNewest = verticalScrollBar()->value() == verticalScrollBar()->maximum();
  updateRanges(atNewest);
}

void AccessList::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::Text));
  const QFontMetrics metrics = fontMetrics();
  const int height = rowHeight();
  const int left = kTextMargin - horizontalScrollBar()->value();
  const std::size_t count = rowCount();
  const std::size_t first = firstShownRow();
  const int widestBefore = widest_;
  for (std::size_t row = first; row < count; ++row) {
    const int top = kTextMargin + static_cast<int>(row - first) * height;
    if (top > event->rect().bottom()) break;
    // Rows above the exposed area are passed over before their text is built; the first row below
    // it ends the loop.
    if (top + height < event->rect().top()) continue;
    const QString line = rowText(row);
    widest_ = std::max(widest_, metrics.horizontalAdvance(line));
    painter.drawText(left, top + metrics.ascent(), line);
  }
  // widest_ only grows, so the range is set again only for a new widest line. Passing false leaves
  // the vertical position alone.
  if (widest_ != widestBefore) updateRanges(false);
}

}  // namespace board_view
