// The board view's list of port accesses: the rows of the model's ring, newest at the bottom.
// Only the rows on screen are turned into text and drawn, so a burst of accesses costs the
// list nothing until it paints, and then no more than a screenful.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>

namespace board_view {

class BoardModel;

class AccessList final : public QAbstractScrollArea {
 public:
  AccessList(const BoardModel& model, QWidget* parent);

  // The model's rows changed: scrolls to the newest, repaints once the loop is idle and gives
  // screen readers the newest rows as the list's description. The board view calls it at most
  // once a frame, however many accesses came meanwhile.
  void rowsChanged();
  // How many of the newest rows a screen reader reads from the description.
  static constexpr std::size_t kDescribedRows = 9;

  std::size_t rowCount() const;
  QString rowText(std::size_t row) const;
  // Every row's text, one line each, as the list would show them all.
  QString text() const;
  // The newest kDescribedRows rows' text, one line each, oldest first.
  QString newestText() const;
  // The first row on screen and how many rows the view holds.
  std::size_t firstShownRow() const;
  int rowsOnScreen() const;
  int rowHeight() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateRanges(bool toNewest);

  const BoardModel& model_;
  int widest_ = 0;  // the widest row drawn so far, for the horizontal scroll range
};

}  // namespace board_view
