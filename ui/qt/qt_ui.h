// The window layer on Qt 6 Widgets: the application with its message loop and error box. Forms,
// panels and edits are Qt widgets; pictures, labels and speed buttons are painted by their
// panel. QtWidget gives the widget of a control, QtPlaceOf where any control shows.
#pragma once

#include <QImage>
#include <QRect>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/ui.h"

class QApplication;
class QWidget;

namespace ui {

class QtApplication final : public Application {
 public:
  // Creates the Qt application object. KARVEN reads its own few options, so Qt is given none
  // of the command line (no -platform, no -style). The program name is what the desktop knows
  // the windows by (their window class). Without a window (windowless), Qt draws nowhere and
  // needs no display.
  explicit QtApplication(std::string programName = "karven-sim", bool windowless = false);
  ~QtApplication() override;

  std::unique_ptr<Form> createForm() override;
  int run(Form& mainForm) override;
  // Serves the events without showing a window, until the program is told to end.
  int serve();
  void showErrorBox(const std::string& text) override;
  // Remote control is on from here: a peer that goes away must not end the program.
  std::unique_ptr<Listener> listen(const std::string& host, std::uint16_t port,
                                   ListenerEvents& events) override;
  std::unique_ptr<DatagramPort> answerDatagrams(const std::string& host, std::uint16_t port,
                                                std::size_t maxBytes,
                                                DatagramAnswer answer) override;
  // Through avahi-daemon, the machine's responder.
  std::unique_ptr<Announcer> announce(const std::string& name, AnnouncerEvents& events) override;
  void post(std::function<void()> task) override;
  void postAfter(int milliseconds, std::function<void()> task) override;
  // Once per turn of Qt's loop: the loop's wake-up and its next wait end the turn.
  bool takeTurnNow() override;
  // A single-shot Qt::PreciseTimer, with the last fraction of a millisecond waited out.
  std::unique_ptr<PreciseTimer> preciseTimer(std::function<void()> task) override;

  // Shows the main form as run does before it serves the events: the first time, centred on
  // its screen; then activates it. The program's resource MAINICON becomes the windows' icon.
  void showMainForm(Form& mainForm);

  // The image that Qt draws for a bitmap. Pictures that show the same bitmap share one image.
  QImage imageOf(const Bitmap& bitmap);

 private:
  static constexpr std::size_t kSharedImages = 8;

  std::vector<std::pair<Bitmap, QImage>> images_;  // the first few bitmaps shown
  int argc_ = 1;
  std::string name_;
  std::string platformOption_ = "-platform";
  std::string platform_ = "offscreen";
  char* argv_[4] = {nullptr, nullptr, nullptr, nullptr};
  std::unique_ptr<QApplication> application_;
  bool turnTaken_ = false;  // work ran inside an event in this turn of the loop
};

// The Qt widget that a form, panel or edit of a Qt form is; nullptr for a painted control.
QWidget* QtWidget(Control& control);

// Where a control shows: the widget that paints it (its own, or its panel) and its rectangle
// in that widget's coordinates.
struct QtPlace {
  QWidget* widget = nullptr;
  QRect rect;
};
QtPlace QtPlaceOf(Control& control);

// The font a control draws its text in.
QFont QtFontOf(Control& control);

// The topmost painted control of a panel under a point of the panel; nullptr where none is.
Control* QtControlAt(Panel& panel, QPoint at);

}  // namespace ui
