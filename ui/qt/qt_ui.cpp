#include "ui/qt/qt_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <csignal>

#include "ui/qt/qt_form.h"
#include "ui/qt/qt_listener.h"
#include "ui/qt/qt_text.h"

namespace ui {
namespace {

QImage ToQImage(const Bitmap& bitmap) {
  QImage image(bitmap.width(), bitmap.height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bitmap.width(); ++x) line[x] = 0xFF000000u | bitmap.pixel(x, y);
  }
  return image;
}

}  // namespace

// The display name stays unset: Qt would append it to every window caption.
QtApplication::QtApplication(std::string programName)
    : name_(std::move(programName)),
      argv_{name_.data(), nullptr},
      application_(std::make_unique<QApplication>(argc_, argv_)) {}

QtApplication::~QtApplication() = default;

std::unique_ptr<Form> QtApplication::createForm() { return std::make_unique<QtForm>(*this); }

int QtApplication::run(Form& mainForm) {
  showMainForm(mainForm);
  QApplication::exec();  // ends when the last window, the main form, is closed
  return 0;
}

void QtApplication::showMainForm(Form& mainForm) { static_cast<QtForm&>(mainForm).showCentred(); }

QImage QtApplication::imageOf(const Bitmap& bitmap) {
  for (const auto& [shown, image] : images_)
    if (shown == bitmap) return image;
  QImage image = ToQImage(bitmap);
  if (images_.size() < kSharedImages) images_.emplace_back(bitmap, image);
  return image;
}

void QtApplication::showErrorBox(const std::string& text) {
  QPointer<QWidget> owner = QApplication::activeWindow();
  QMessageBox box(QMessageBox::Critical, ToQString(title()), ToQString(text), QMessageBox::Ok,
                  owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  // The window the box belonged to becomes active again, with its focus.
  if (owner) owner->activateWindow();
}

std::unique_ptr<Listener> QtApplication::listen(const std::string& host, std::uint16_t port,
                                                ListenerEvents& events) {
  std::signal(SIGPIPE, SIG_IGN);
  return std::make_unique<QtListener>(*this, host, port, events);
}

// Two posted events: Qt sends the events posted during one turn of the loop in the next turn,
// and serves the window system's input in between, so the input that waits now comes first.
void QtApplication::post(std::function<void()> task) {
  QObject* receiver = application_.get();
  QMetaObject::invokeMethod(
      receiver,
      [this, receiver, task = std::move(task)] {
        QMetaObject::invokeMethod(
            receiver, [this, task] { dispatch(task); }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

QWidget* QtWidget(Control& control) { return dynamic_cast<QWidget*>(&control); }

}  // namespace ui
