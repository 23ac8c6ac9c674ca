/*
 * Paints each channel as a square mark with its number below, and behind both a highlight where
 * the model says that the levels differ. Positions are worked out afresh from the widget's size:
 * the pitches give the cell, the cell gives the mark, and the mark gives the place of the number.
 * When space runs short, numbers are left out first and the marks shrink.
 */
#include "app/board_view/channel_grid.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "app/board_view/board_model.h"

namespace board_view {
namespace {

constexpr int kMarkSize = 14;
constexpr int kNumberPixels = 9;
constexpr int kNumberRoom = 17;  // below the mark: its top margin, a gap and the number
constexpr int kNumberGap = 3;    // at least this between two numbers side by side

}  // namespace

ChannelGrid::ChannelGrid(const BoardModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize ChannelGrid::sizeHint() const { return {kColumns * kPitchX, kRows * kPitchY}; }

QSize ChannelGrid::minimumSizeHint() const { return {kColumns * kMinPitchX, kRows * kMinPitchY}; }

int ChannelGrid::pitchX() const { return std::max(kMinPitchX, width() / kColumns); }

// Squeezed below its minimum height the grid keeps within its box, without numbers.
int ChannelGrid::pitchY() const { return std::clamp(height() / kRows, 1, kPitchY); }

// Channels run down the columns: channel kRows + 2 is in column 1, row 2. Width left over is split
// between both sides; a widget narrower than the smallest pitch allows starts at 0 and is cut off
// on the right.
QRect ChannelGrid::cellRect(int channel) const {
  const int pitch = pitchX();
  const int left = std::max(0, (width() - kColumns * pitch) / 2);
  return {left + (channel / kRows) * pitch, (channel % kRows) * pitchY(), pitch, pitchY()};
}

QRect ChannelGrid::markRect(const QRect& cell) const {
  const int room = cell.height() >= kMinPitchY ? cell.height() - kNumberRoom : cell.height() - 4;
  // The mark keeps 3 pixels free on either side, so a cell 18 wide allows at most 12. It never
  // falls below one pixel, however flat the cell.
  const int size = std::max(1, std::min({kMarkSize, cell.width() - 6, room}));
  return {cell.left() + (cell.width() - size) / 2, cell.top() + 3, size, size};
}

QFont ChannelGrid::numberFont() const {
  QFont font = this->font();
  font.setPixelSize(kNumberPixels);
  return font;
}

QRect ChannelGrid::numberRect(int channel) const {
  const QFontMetrics metrics(numberFont());
  // Every column is numbered where the widest number fits its pitch with a gap to the next;
  // else every step-th.
  const int widest = metrics.horizontalAdvance("888") + kNumberGap;
  const int pitch = pitchX();
  // Rounds up: numbers needing 20 pixels at a pitch of 12 give (20 + 11) / 12 = 2, so every second
  // column is numbered.
  const int step = (widest + pitch - 1) / pitch;
  // An empty rectangle tells paintEvent() to draw no number.
  if ((channel / kRows) % step != 0 || pitchY() < kMinPitchY) return {};
  const QRect cell = cellRect(channel);
  const int width = metrics.horizontalAdvance(QString::number(channel));
  return {cell.left() + (cell.width() - width) / 2, markRect(cell).bottom() + 2, width,
          kNumberPixels + 3};
}

void ChannelGrid::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setFont(numberFont());
  const QColor text = palette().color(QPalette::WindowText);
  for (int channel = 0; channel < board::kChannelCount; ++channel) {
    const QRect cell = cellRect(channel);
    // The highlight comes first so that the mark and the number lie on top of it.
    if (model_.differs(channel)) {
      painter.fillRect(cell, QColor::fromRgba(kDifferFill));
      painter.setPen(QPen(QColor::fromRgba(kDifferFrame), 2));
      // The brush of the previous channel's mark is still set and would paint over the fill.
      painter.setBrush(Qt::NoBrush);
      // The pen is two pixels wide and centred on the outline; moved in by one, it stays inside
      // the cell.
      painter.drawRect(cell.adjusted(1, 1, -1, -1));
    }
    const QRect mark = markRect(cell);
    const bool high = model_.output(channel);
    painter.setPen(QPen(high ? QColor(128, 0, 0) : text, 1));
    painter.setBrush(QColor::fromRgba(high ? kHighFill : kLowFill));
    // An outline drawn with a one-pixel pen comes out a pixel larger than its rectangle, so 13 is
    // passed for a mark of 14.
    painter.drawRect(mark.adjusted(0, 0, -1, -1));
    const QRect number = numberRect(channel);
    if (number.isEmpty()) continue;
    painter.setPen(text);
    painter.drawText(number, Qt::AlignHCenter | Qt::AlignTop, QString::number(channel));
  }
}

}  // namespace board_view
