#include "ui/qt/qt_ui.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <csignal>

#include "ui/qt/qt_accessible.h"
#include "ui/qt/qt_announcer.h"
#include "ui/qt/qt_form.h"
#include "ui/qt/qt_label.h"
#include "ui/qt/qt_listener.h"
#include "ui/qt/qt_panel.h"
#include "ui/qt/qt_precise_timer.h"
#include "ui/qt/qt_text.h"

namespace ui {
namespace {

constexpr const char* kMainIcon = ":/MAINICON";
constexpr int kMainIconSide = 32;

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
QtApplication::QtApplication(std::string programName, bool windowless)
    : argc_(windowless ? 3 : 1),
      name_(std::move(programName)),
      argv_{name_.data(), windowless ? platformOption_.data() : nullptr,
            windowless ? platform_.data() : nullptr, nullptr},
      application_(std::make_unique<QApplication>(argc_, argv_)) {
  InstallAccessibleFactory();
  // Qt announces each turn of its loop: it is awake, and about to wait again.
  if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) {
    const auto nextTurn = [this] { turnTaken_ = false; };
    QObject::connect(loop, &QAbstractEventDispatcher::awake, application_.get(), nextTurn);
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, application_.get(), nextTurn);
  }
}

QtApplication::~QtApplication() = default;

std::unique_ptr<Form> QtApplication::createForm() { return std::make_unique<QtForm>(*this); }

int QtApplication::run(Form& mainForm) {
  showMainForm(mainForm);
  QApplication::exec();  // ends when the last window, the main form, is closed
  return 0;
}

int QtApplication::serve() {
  QApplication::exec();
  return 0;
}

void QtApplication::showMainForm(Form& mainForm) {
  // The program's MAINICON resource, where it carries one, is the icon of all its windows:
  // 32 x 32 bare RGBA pixels, taken as they are. An image file would load a decoder (and, with
  // no format named, every image format plugin) for one small picture.
  QFile file(kMainIcon);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray pixels = file.readAll();
    if (pixels.size() == kMainIconSide * kMainIconSide * 4) {
      const QImage icon(reinterpret_cast<const uchar*>(pixels.constData()), kMainIconSide,
                        kMainIconSide, kMainIconSide * 4, QImage::Format_RGBA8888);
      QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    }
  }
  auto& form = static_cast<QtForm&>(mainForm);
  form.showCentred();
  // Active from the start, with the keyboard in its command box, also where no window manager
  // activates a new window.
  form.activateWindow();
}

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

std::unique_ptr<DatagramPort> QtApplication::answerDatagrams(const std::string& host,
                                                             std::uint16_t port,
                                                             std::size_t maxBytes,
                                                             DatagramAnswer answer) {
  return std::make_unique<QtDatagramPort>(*this, host, port, maxBytes, std::move(answer));
}

std::unique_ptr<Announcer> QtApplication::announce(const std::string& name,
                                                   AnnouncerEvents& events) {
  return std::make_unique<QtAnnouncer>(*this, name, events);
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

bool QtApplication::takeTurnNow() {
  if (turnTaken_) return false;
  turnTaken_ = true;
  return true;
}

void QtApplication::postAfter(int milliseconds, std::function<void()> task) {
  QTimer::singleShot(std::max(milliseconds, 0), application_.get(),
                     [this, task = std::move(task)] { dispatch(task); });
}

std::unique_ptr<PreciseTimer> QtApplication::preciseTimer(std::function<void()> task) {
  return std::make_unique<QtPreciseTimer>(*this, std::move(task));
}

QWidget* QtWidget(Control& control) { return dynamic_cast<QWidget*>(&control); }

QtPlace QtPlaceOf(Control& control) {
  if (auto* item = dynamic_cast<QtItem*>(&control)) return {&item->panel(), item->rect()};
  QWidget* widget = QtWidget(control);
  return {widget, widget ? widget->rect() : QRect()};
}

QFont QtFontOf(Control& control) {
  if (auto* label = dynamic_cast<QtLabel*>(&control)) return label->qfont();
  if (auto* item = dynamic_cast<QtItem*>(&control)) return item->panel().font();
  QWidget* widget = QtWidget(control);
  return widget ? widget->font() : QFont();
}

Control* QtControlAt(Panel& panel, QPoint at) {
  QtItem* item = static_cast<QtPanel&>(panel).itemAt(at);
  return item ? &item->control() : nullptr;
}

}  // namespace ui
