// The multiplexer's 192 outputs as KARVEN's grid lays out its channels: 24 columns of 8,
// channel 8c + r in column c, row r, each output above its channel number. A channel whose
// output is not the level KARVEN's indicator shows is framed in orange on yellow. Where the
// columns are too narrow for every number, only every second (third, ...) column is numbered,
// so that the numbers never run into each other.
#pragma once

#include <QRect>
#include <QRgb>
#include <QWidget>

namespace board_view {

class BoardModel;

class ChannelGrid final : public QWidget {
 public:
  static constexpr int kColumns = 24;
  static constexpr int kRows = 8;
  static constexpr int kPitchX = 20;
  static constexpr int kMinPitchX = 10;
  static constexpr int kPitchY = 30;
  static constexpr int kMinPitchY = 22;
  static constexpr QRgb kDifferFill = 0xFFFFE34D;
  static constexpr QRgb kDifferFrame = 0xFFE06000;
  static constexpr QRgb kHighFill = 0xFFE00000;
  static constexpr QRgb kLowFill = 0xFFFFFFFF;

  ChannelGrid(const BoardModel& model, QWidget* parent);

  // The cell of a channel in widget coordinates: its output mark and its number.
  QRect cellRect(int channel) const;
  // The box that the channel's number fills, as wide as its text; empty where the column is
  // left unnumbered.
  QRect numberRect(int channel) const;
  // The square in a cell filled with the output's level.
  QRect markRect(const QRect& cell) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int pitchX() const;
  int pitchY() const;
  QFont numberFont() const;

  const BoardModel& model_;
};

}  // namespace board_view
