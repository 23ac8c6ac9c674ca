// The "Simulated board" window of karven-sim: what the simulated board really holds, decoded
// from the port accesses, beside KARVEN's window. It shows the 192 multiplexer outputs in
// KARVEN's grid, marks every channel whose output differs from KARVEN's indicator, the three
// clock lines, the pins of ports A and C and the latest port accesses. It follows each operator
// command as a whole: it refreshes after every event that the application dispatches, never
// during one, and it never takes the keyboard focus from KARVEN's command box.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "app/board_view/board_model.h"
#include "ui/qt/qt_frame.h"

class QLabel;
class QPushButton;

namespace ui {
class Application;
}

namespace board_view {

class AccessList;
class ChannelGrid;

// Where a window's frame goes beside the main window's frame without ever covering it or
// leaving the screen: on the first side, in the order right, below, left, above, that holds
// at least its minimum size, at its preferred size as far as that side allows; where no side
// holds the minimum, shrunk to the side that leaves it the most of its preferred size. The
// edges facing along the main window are level with its own as far as the screen allows.
// Empty where the main window leaves no room at all.
QRect PlaceBeside(const QRect& mainFrame, QSize preferred, QSize minimum, const QRect& screen);

class BoardView final : public QWidget {
 public:
  // Shows the board and main's levels, and refreshes after every event that the application
  // dispatches from now on (the application's after-event hook, given up again on destruction).
  BoardView(ui::Application& application, const board::sim::SimBoard& board,
            const console::TMainForm& main);
  ~BoardView() override;

  // Room for the grid at its full pitch and a long list of accesses.
  QSize sizeHint() const override;

  // Reads the board, main's levels and the accesses since the last refresh, and repaints what
  // changed, at once or, within a frame of the last repaint, at the end of that frame.
  void refresh();
  // Shows the window beside another (see PlaceBeside) without activating it; minimised where
  // the other leaves no room.
  void showBeside(QWidget& window);

  const BoardModel& model() const { return model_; }
  ChannelGrid& grid() { return *grid_; }
  const AccessList& accessList() const { return *list_; }
  QPushButton& pauseButton() { return *pause_; }
  QPushButton& clearButton() { return *clear_; }
  // The count of channels that differ, as shown: "N differ".
  QString differText() const;
  // Clock lines and ports as shown, e.g. "A high", "0x70  01110000".
  QString clockText(int line) const;
  QString portAText() const;
  QString portCText() const;

 protected:
  // Closing the window minimises it, so that it is one click away while KARVEN's window is
  // open; it closes once that is gone.
  void closeEvent(QCloseEvent* event) override;

 private:
  void showChanges();
  void showState();
  void setPaused(bool paused);
  void clearList();

  ui::Application& application_;
  BoardModel model_;
  ChannelGrid* grid_ = nullptr;
  QLabel* clocks_[board::kClockLineCount] = {};
  QLabel* portA_ = nullptr;
  QLabel* portC_ = nullptr;
  QLabel* differ_ = nullptr;
  AccessList* list_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPointer<QWidget> beside_;  // KARVEN's window
  // The screen follows the board at most once a frame: what changed meanwhile waits for the
  // frame timer, so the last change is always shown.
  bool stateStale_ = false;
  bool rowsStale_ = false;
  ui::FrameLimit frame_{[this] { showChanges(); }};
};

}  // namespace board_view
