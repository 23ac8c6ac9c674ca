/*
 * Drives a real main form over a simulated board and turns what it shows and accesses into values
 * a test can compare. A TestSession has to exist before the first Rig, whose constructor fetches
 * the application through Session(). Input helpers all go through windowPoint() to reach the
 * form's window, while newAccesses() reads the board's side of the same action. Error boxes take a
 * separate path: a timer closes them and stores their contents until take() is called. The
 * comparison functions return an empty string for a match and a description of the first mismatch
 * otherwise.
 */
#include "tests/window/window_rig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWindow>

#include "board/ports.h"
#include "board/sim/sim_registry.h"

namespace window_test {

namespace {

TestSession* session = nullptr;

}  // namespace

TestSession::TestSession() {
  application.setTitle("KARVEN");
  // Session() dereferences this pointer unchecked, so it may be called only while a TestSession
  // lives.
  session = this;
}

TestSession::~TestSession() { session = nullptr; }

TestSession& Session() { return *session; }

ErrorBoxWatcher::ErrorBoxWatcher() {
  timer_.setInterval(5);
  // A modal box blocks its caller in a nested event loop, but timers still fire there, so the poll
  // can close the box and let the caller go on.
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  timer_.start();
}

// Hands over the collected boxes and leaves the list empty, so a second call reports only boxes
// closed since the first.
std::vector<ErrorBox> ErrorBoxWatcher::take() { return std::exchange(seen_, {}); }

void ErrorBoxWatcher::poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) return;
  // Recorded before the click below, which dismisses the box.
  seen_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                   static_cast<int>(box->buttons().size())});
  if (QAbstractButton* ok = box->button(QMessageBox::Ok))
    QTest::mouseClick(ok, Qt::LeftButton);
  else
    box->reject();
}

// The form is given registry_ and board_, so both are declared before main_: they are built before
// it and destroyed after it.
Rig::Rig(board::MemoryRegistryStore registry)
    : registry_(std::move(registry)), board_(board::sim::kSimBoardBase) {
  ui::QtApplication& application = Session().application;
  main_ = std::make_unique<console::TMainForm>(application, registry_, board_);
  application.showMainForm(main_->form());
  if (!QTest::qWaitForWindowActive(form())) qWarning("the KARVEN window did not become active");
  // Start-up accesses count as already seen; the first newAccesses() then returns only what the
  // test caused.
  seenAccesses_ = board_.accessCount();
}

Rig::Rig() : Rig(board::sim::SimRegistry()) {}

Rig::~Rig() = default;

QWidget* Rig::form() { return ui::QtWidget(main_->form()); }

QWindow* Rig::window() { return form()->windowHandle(); }

QWidget* Rig::widget(ui::Control* control) { return ui::QtWidget(*control); }

QPoint Rig::windowPoint(ui::Control* control, QPoint at) {
  const ui::QtPlace place = ui::QtPlaceOf(*control);
  // kCentre is a marker, so (-1, -1) cannot be used as an offset. A 20 x 20 control at (5, 2) has
  // its centre at (14, 11) on its widget; mapTo() then adds that widget's place in the form.
  at = at == kCentre ? place.rect.center() : place.rect.topLeft() + at;
  return place.widget->mapTo(form(), at);
}

void Rig::press(ui::Control* control, QPoint at, Qt::MouseButton button) {
  QTest::mousePress(window(), button, {}, windowPoint(control, at));
}

void Rig::release(ui::Control* control, QPoint at, Qt::MouseButton button) {
  QTest::mouseRelease(window(), button, {}, windowPoint(control, at));
}

void Rig::click(ui::Control* control, QPoint at, Qt::MouseButton button) {
  QTest::mouseClick(window(), button, {}, windowPoint(control, at));
}

void Rig::doubleClick(ui::Control* control, QPoint at) {
  QTest::mouseDClick(window(), Qt::LeftButton, {}, windowPoint(control, at));
}

void Rig::pressAgain(ui::Control* control, QPoint at) {
  // QTest moves its clock on by the double-click time after every release; take that back.
  QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
  QTest::mousePress(window(), Qt::LeftButton, {}, windowPoint(control, at));
}

void Rig::type(const QString& keys) {
  for (QChar key : keys) QTest::keyClick(window(), key.toLatin1());
}

std::vector<board::sim::Access> Rig::newAccesses() {
  const std::uint64_t count = board_.accessCount();
  std::vector<board::sim::Access> log = board_.accesses();
  // The count is a running total, while the log may hold fewer entries. With 40 seen and 49
  // counted, the last 9 entries are returned; if the log holds fewer than that, the run aborts
  // instead of returning a partial list.
  const std::uint64_t fresh = count - seenAccesses_;
  seenAccesses_ = count;
  if (fresh > log.size()) qFatal("the access log of the simulated board overflowed");
  return {log.end() - static_cast<std::ptrdiff_t>(fresh), log.end()};
}

QImage Grab(QWidget* widget) {
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage Grab(ui::Control* control) {
  const ui::QtPlace place = ui::QtPlaceOf(*control);
  return place.widget->grab(place.rect).toImage().convertToFormat(QImage::Format_RGB32);
}

// The size check comes first and covers the full height even when rows limits the comparison. A
// negative rows means all; a positive one must not exceed the height.
QString FirstDifference(const QImage& image, const ui::Bitmap& bitmap, int rows) {
  if (image.width() != bitmap.width() || image.height() != bitmap.height())
    return QString("size %1 x %2, expected %3 x %4")
        .arg(image.width())
        .arg(image.height())
        .arg(bitmap.width())
        .arg(bitmap.height());
  for (int y = 0; y < (rows < 0 ? bitmap.height() : rows); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      // The alpha byte is masked off so that only the colour is compared.
      const std::uint32_t shown = image.pixel(x, y) & 0xFFFFFFu;
      if (shown != bitmap.pixel(x, y))
        return QString("pixel (%1, %2) is %3, expected %4")
            .arg(x)
            .arg(y)
            .arg(shown, 6, 16, QChar('0'))
            .arg(bitmap.pixel(x, y), 6, 16, QChar('0'));
    }
  }
  return {};
}

QString LatchedFaceDifference(const QImage& latched, const QImage& pressedIn, QPoint origin,
                              const QPalette& palette) {
  if (latched.size() != pressedIn.size()) return "the two faces differ in size";
  const int width = latched.width();
  const int height = latched.height();
  const QRect inside(2, 2, width - 4, height - 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (!inside.contains(x, y) && latched.pixel(x, y) != pressedIn.pixel(x, y))
        return QString("edge pixel (%1, %2) is not the sunken edge's").arg(x).arg(y);
  const QRgb face = palette.color(QPalette::Button).rgb();
  const QRgb light = palette.color(QPalette::Light).rgb();
  // With equal colours the alternation could not be told from a plain face.
  if (face == light) return "the palette's face and highlight are the same colour";
  // Counts the pixels that match the pattern; at least three quarters of the inside must. A 20 x
  // 20 face has 16 x 16 = 256 inside pixels and needs 192.
  int dithered = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QRgb shown = latched.pixel(x, y) | 0xFF000000u;
      if (shown != face && shown != light) continue;  // the caption
      // Parity follows panel coordinates: with the origin at (10, 3), pixel (2, 2) sums to 17,
      // which is odd, so the face colour is expected.
      const QRgb expected = (origin.x() + x + origin.y() + y) % 2 == 0 ? light : face;
      if (shown != expected)
        return QString("face pixel (%1, %2) is %3, expected %4")
            .arg(x)
            .arg(y)
            .arg(shown, 8, 16)
            .arg(expected, 8, 16);
      ++dithered;
    }
  }
  // Most of the face is the pattern; only the caption may hide it.
  if (dithered * 4 < inside.width() * inside.height() * 3)
    return QString("only %1 face pixels show the pattern").arg(dithered);
  return {};
}

std::uint32_t ClockControlPort(int line) {
  return board::sim::kSimBoardBase + board::TIMER_BLOCK_0 + board::TIMER_BLOCK_STRIDE * line +
         board::I8254_CTRL_REG;
}

// Keeps access order and repeats; one access with latched bits 0 and 2 set adds both banks, the
// lower first.
std::vector<int> LatchedBanks(const std::vector<board::sim::Access>& accesses) {
  std::vector<int> banks;
  for (const board::sim::Access& access : accesses)
    for (int bank = 0; bank < board::kBankCount; ++bank)
      if (access.latched & (1u << bank)) banks.push_back(bank);
  return banks;
}

}  // namespace window_test
