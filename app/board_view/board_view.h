// The "Simulated board" window of karven-sim: what the simulated board really holds, decoded
// from the port accesses, beside KARVEN's window. It shows the 192 multiplexer outputs in
// KARVEN's grid, marks every channel whose output differs from KARVEN's indicator, the three
// clock lines, the pins of ports A and C and the latest port accesses. It follows each operator
// command as a whole: it refreshes after every event that the application dispatches, never
// during one, and it never takes the keyboard focus from KARVEN's command box.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include "app/board_view/board_model.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class Application;
}

namespace board_view {

class ChannelGrid;

// Where a window of the preferred size goes beside the main window's frame: to its right,
// top edges level, narrowed down to the minimum width where the screen is short of room, and
// moved left and up only as far as it takes to stay on the screen.
QRect PlaceBeside(const QRect& mainFrame, QSize preferred, int minimumWidth, const QRect& screen);

class BoardView final : public QWidget {
 public:
  // Shows the board and main's levels, and refreshes after every event that the application
  // dispatches from now on (the application's after-event hook, given up again on destruction).
  BoardView(ui::Application& application, const board::sim::SimBoard& board,
            const console::TMainForm& main);
  ~BoardView() override;

  // Reads the board, main's levels and the accesses since the last refresh, and repaints.
  void refresh();
  // Shows the window to the right of another without activating it.
  void showBeside(QWidget& window);

  const BoardModel& model() const { return model_; }
  ChannelGrid& grid() { return *grid_; }
  const QPlainTextEdit& accessList() const { return *list_; }
  QPushButton& pauseButton() { return *pause_; }
  QPushButton& clearButton() { return *clear_; }
  // The count of channels that differ, as shown: "N differ".
  QString differText() const;
  // Clock lines and ports as shown, e.g. "A high", "0x70  01110000".
  QString clockText(int line) const;
  QString portAText() const;
  QString portCText() const;

 private:
  void showState();
  void appendRows(std::size_t count);
  void setPaused(bool paused);
  void clearList();

  ui::Application& application_;
  BoardModel model_;
  ChannelGrid* grid_ = nullptr;
  QLabel* clocks_[kClockLines] = {};
  QLabel* portA_ = nullptr;
  QLabel* portC_ = nullptr;
  QLabel* differ_ = nullptr;
  QPlainTextEdit* list_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* clear_ = nullptr;
};

}  // namespace board_view
