// The window layer on Qt 6 Widgets: the application with its message loop and error box. Its
// controls are Qt widgets; QtWidget gives the widget of a control.
#pragma once

#include <QImage>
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
  // Creates the Qt application object; KARVEN reads no command line, so it is given none. The
  // program name is what the desktop knows the windows by (their window class).
  explicit QtApplication(std::string programName = "karven-sim");
  ~QtApplication() override;

  std::unique_ptr<Form> createForm() override;
  int run(Form& mainForm) override;
  void showErrorBox(const std::string& text) override;
  // Remote control is on from here: a peer that goes away must not end the program.
  std::unique_ptr<Listener> listen(const std::string& host, std::uint16_t port,
                                   ListenerEvents& events) override;
  void post(std::function<void()> task) override;

  // Shows the main form as run does before it serves the events: the first time, centred on
  // its screen.
  void showMainForm(Form& mainForm);

  // The image that Qt draws for a bitmap. Pictures that show the same bitmap share one image.
  QImage imageOf(const Bitmap& bitmap);

 private:
  static constexpr std::size_t kSharedImages = 8;

  std::vector<std::pair<Bitmap, QImage>> images_;  // the first few bitmaps shown
  int argc_ = 1;
  std::string name_;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> application_;
};

// The Qt widget that a control of a Qt form is.
QWidget* QtWidget(Control& control);

}  // namespace ui
