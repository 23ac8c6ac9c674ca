#include "app/board_view/channel_grid.h"

#include <QPainter>
#include <algorithm>

#include "app/board_view/board_model.h"

namespace board_view {
namespace {

constexpr int kMarkSize = 14;
constexpr int kNumberPixels = 9;

}  // namespace

ChannelGrid::ChannelGrid(const BoardModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kRows * kPitchY);
}

QSize ChannelGrid::sizeHint() const { return {kColumns * kPitchX, kRows * kPitchY}; }

QSize ChannelGrid::minimumSizeHint() const { return {kColumns * kMinPitchX, kRows * kPitchY}; }

int ChannelGrid::pitchX() const { return std::max(kMinPitchX, width() / kColumns); }

QRect ChannelGrid::cellRect(int channel) const {
  const int pitch = pitchX();
  const int left = std::max(0, (width() - kColumns * pitch) / 2);
  return {left + (channel / kRows) * pitch, (channel % kRows) * kPitchY, pitch, kPitchY};
}

void ChannelGrid::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QFont font = this->font();
  font.setPixelSize(kNumberPixels);
  painter.setFont(font);
  const QColor text = palette().color(QPalette::WindowText);
  for (int channel = 0; channel < kChannels; ++channel) {
    const QRect cell = cellRect(channel);
    if (model_.differs(channel)) {
      painter.fillRect(cell, QColor::fromRgba(kDifferFill));
      painter.setPen(QPen(QColor::fromRgba(kDifferFrame), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(cell.adjusted(1, 1, -1, -1));
    }
    const int size = std::min(kMarkSize, cell.width() - 6);
    const QRect mark(cell.left() + (cell.width() - size) / 2, cell.top() + 3, size, size);
    const bool high = model_.output(channel);
    painter.setPen(QPen(high ? QColor(128, 0, 0) : text, 1));
    painter.setBrush(QColor::fromRgba(high ? kHighFill : kLowFill));
    painter.drawRect(mark.adjusted(0, 0, -1, -1));
    painter.setPen(text);
    painter.drawText(QRect(cell.left(), mark.bottom() + 2, cell.width(), kNumberPixels + 3),
                     Qt::AlignHCenter | Qt::AlignTop, QString::number(channel));
  }
}

}  // namespace board_view
