// The window tests' fixture: a KARVEN window on the simulated board, built as karven-sim builds
// it, shown and active, and driven with real mouse and key events through its window. Error
// boxes are read and closed by a watcher that polls for them, as an operator would.
#pragma once

#include <QImage>
#include <QMessageBox>
#include <QPalette>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "board/registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "ui/qt/qt_ui.h"

class QWindow;

namespace window_test {

struct ErrorBox {
  QString windowTitle;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  int buttonCount = 0;
};

// Closes every modal message box with its OK button and keeps what it showed.
class ErrorBoxWatcher {
 public:
  ErrorBoxWatcher();
  std::vector<ErrorBox> take();

 private:
  void poll();

  QTimer timer_;
  std::vector<ErrorBox> seen_;
};

// What the whole test process shares: the one application object, titled as KARVEN titles
// it, and the error box watcher.
class TestSession {
 public:
  TestSession();
  ~TestSession();

  ui::QtApplication application;
  ErrorBoxWatcher errorBoxes;
};

TestSession& Session();

class Rig {
 public:
  explicit Rig(board::MemoryRegistryStore registry);
  Rig();  // the simulated board's registry data: a normal start
  ~Rig();

  console::TMainForm& main() { return *main_; }
  board::sim::SimBoard& board() { return board_; }
  QWidget* form();
  QWindow* window();
  // The widget of a form, panel or edit.
  QWidget* widget(ui::Control* control);

  // Mouse input at a point of a control (its centre by default), delivered to the window as
  // the window system delivers it, so that Qt picks the widget under the pointer.
  void press(ui::Control* control, QPoint at = kCentre, Qt::MouseButton button = Qt::LeftButton);
  void release(ui::Control* control, QPoint at = kCentre, Qt::MouseButton button = Qt::LeftButton);
  void click(ui::Control* control, QPoint at = kCentre, Qt::MouseButton button = Qt::LeftButton);
  void doubleClick(ui::Control* control, QPoint at = kCentre);
  // A left press within the double-click time of the release before: Qt reports it as the
  // second press of a double-click.
  void pressAgain(ui::Control* control, QPoint at = kCentre);
  // Keys typed at the window; they go wherever its focus is.
  void type(const QString& keys);

  // The accesses to the board since the last call (or since start-up).
  std::vector<board::sim::Access> newAccesses();

  static constexpr QPoint kCentre{-1, -1};

 private:
  QPoint windowPoint(ui::Control* control, QPoint at);

  board::MemoryRegistryStore registry_;
  board::sim::SimBoard board_;
  std::unique_ptr<console::TMainForm> main_;
  std::uint64_t seenAccesses_ = 0;
};

// The grabbed face of a widget, as the screen shows it.
QImage Grab(QWidget* widget);
// The grabbed face of a control, widget or painted, with whatever lies over it.
QImage Grab(ui::Control* control);
// Where image and bitmap first differ in their top rows (all rows by default); empty when they
// show the same pixels.
QString FirstDifference(const QImage& image, const ui::Bitmap& bitmap, int rows = -1);

// Where a latched speed button's face breaks the Win32 build's rule: sunken edges as when it is
// pressed in, and inside them the face and highlight colours alternating pixel by pixel, the
// highlight where x + y is even in the coordinates of the panel (origin: the button's place on
// it). The caption's pixels are left out. Empty when it keeps the rule.
QString LatchedFaceDifference(const QImage& latched, const QImage& pressedIn, QPoint origin,
                              const QPalette& palette);

// Timer control word register of a clock line's timer block, and the words for down and up.
std::uint32_t ClockControlPort(int line);
inline constexpr std::uint16_t kClockLow = 0xB0;
inline constexpr std::uint16_t kClockHigh = 0xB2;
// Banks that took port A during the accesses, one entry per latch.
std::vector<int> LatchedBanks(const std::vector<board::sim::Access>& accesses);
// Each bank write: port A, its read-back, six port C writes, port A back to idle.
inline constexpr std::size_t kAccessesPerBankWrite = 9;

// Runs each suite; the number of failed suites.
int RunStartupTests(int argc, char** argv);
int RunMouseTests(int argc, char** argv);
int RunCommandBoxTests(int argc, char** argv);
int RunInvariantTests(int argc, char** argv);
int RunLayerTests(int argc, char** argv);
int RunAccessibilityTests(int argc, char** argv);

}  // namespace window_test
