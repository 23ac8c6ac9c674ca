// The Qt window layer on a bare form of its own: what the main window's design does not reach,
// such as handlers that fail or change the typed character, and the layout before the window
// is shown.
#include <QFontInfo>
#include <QTest>
#include <QWindow>
#include <stdexcept>

#include "tests/window/window_rig.h"

namespace window_test {
namespace {

// Tests the window layer on a small form: a panel aligned to the top with an edit and a speed
// button, and a second panel with a picture that takes the remaining space. A test sets handlers
// or fonts on the controls, calls show() when it needs real events, sends these to the form's
// window, and then reads the controls or the error boxes in Session(). BareForm owns the form; the
// other pointers refer to controls created through it.
struct BareForm {
  // The client size is set last, after the strip was given a width of 100, so the alignment has to
  // follow a later change: the strip must end up 300 wide.
  BareForm() : form(Session().application.createForm()) {
    strip = &form->createPanel(nullptr);
    strip->setBounds({0, 0, 100, 30});
    strip->setAlign(ui::Align::Top);
    rest = &form->createPanel(nullptr);
    rest->setAlign(ui::Align::Client);
    edit = &form->createEdit(*strip);
    edit->setBounds({4, 4, 60, 21});
    button = &form->createSpeedButton(*strip);
    button->setBounds({70, 4, 21, 21});
    picture = &form->createPicture(*rest);
    picture->setBounds({5, 5, 20, 20});
    picture->setPicture(ui::Bitmap(20, 20, 0x808080));
    form->setClientWidth(300);
    form->setClientHeight(200);
  }

  // The key tests type right after this call, so it waits for the window to become active.
  void show() {
    Session().application.showMainForm(*form);
    QVERIFY(QTest::qWaitForWindowActive(widget()));
  }
  QWidget* widget() { return ui::QtWidget(*form); }
  // A picture is placed as a rectangle inside its panel's widget, so the centre must be mapped to
  // the form. For the picture, the centre (14, 14) in the lower panel becomes (14, 44), as that
  // panel starts at y = 30.
  QPoint centreOf(ui::Control* control) {
    const ui::QtPlace place = ui::QtPlaceOf(*control);
    return place.widget->mapTo(widget(), place.rect.center());
  }

  std::unique_ptr<ui::Form> form;
  ui::Panel* strip = nullptr;
  ui::Panel* rest = nullptr;
  ui::Edit* edit = nullptr;
  ui::SpeedButton* button = nullptr;
  ui::Picture* picture = nullptr;
};

// What the test's key handler does with the character: leave it, set it to zero, change it to y,
// or throw.
enum class KeyHandler { Keeps, Clears, Replaces, Raises };

}  // namespace
}  // namespace window_test

// Test data columns hold their values as QVariant, which needs the type declared. The macro has to
// stand at global scope, so the namespace is closed before it and opened again.
Q_DECLARE_METATYPE(window_test::KeyHandler)

namespace window_test {

class LayerTest : public QObject {
  Q_OBJECT

 private slots:
  void alignedPanelsFollowTheClientArea();
  void fontsAtTheirPixelSize();
  void keyHandlerDecidesOnTheCharacter_data();
  void keyHandlerDecidesOnTheCharacter();
  void onlyTypedCharactersReachTheHandler();
  void failingClickHandlersShowTheErrorBox_data();
  void failingClickHandlersShowTheErrorBox();
};

void LayerTest::alignedPanelsFollowTheClientArea() {
  BareForm bare;
  // Before the window is shown.
  QCOMPARE(bare.strip->bounds(), (ui::Rect{0, 0, 300, 30}));
  // The second panel gets what the strip leaves: 200 - 30 = 170 high, and after the resize below
  // 150 - 30 = 120.
  QCOMPARE(bare.rest->bounds(), (ui::Rect{0, 30, 300, 170}));
  // A child's visible setting, also while its window is hidden.
  QVERIFY(bare.edit->visible());
  bare.edit->setVisible(false);
  QVERIFY(!bare.edit->visible());
  bare.edit->setVisible(true);
  QVERIFY(bare.edit->visible());
  QVERIFY(!bare.form->visible());
  bare.show();
  QVERIFY(bare.form->visible());
  // Qt's isVisible() also requires the parents to be shown, so it can hold only after show().
  QVERIFY(ui::QtWidget(*bare.edit)->isVisible());
  // Resizes the Qt widget, not the form, so the new size has to find its way back into the form
  // and its aligned panels.
  bare.widget()->resize(400, 150);
  QCOMPARE(bare.form->clientWidth(), 400);
  QCOMPARE(ui::QtWidget(*bare.strip)->geometry(), QRect(0, 0, 400, 30));
  QCOMPARE(ui::QtWidget(*bare.rest)->geometry(), QRect(0, 30, 400, 120));
  // Controls keep their places.
  QCOMPARE(ui::QtPlaceOf(*bare.picture).rect, QRect(5, 5, 20, 20));
  QCOMPARE(ui::QtPlaceOf(*bare.picture).widget, ui::QtWidget(*bare.rest));
}

void LayerTest::fontsAtTheirPixelSize() {
  BareForm bare;
  // The face does not exist, so Qt substitutes another; the requested height of 11 pixels, given
  // as -11, must survive that.
  bare.form->setFont({"No Such Face", -11});
  ui::Label& label = bare.form->createLabel(*bare.rest);
  label.setFont({"No Such Face Either", -9});
  // The edit was given no font of its own, so 11 here shows that it takes the form's.
  QCOMPARE(QFontInfo(ui::QtWidget(*bare.edit)->font()).pixelSize(), 11);
  QCOMPARE(QFontInfo(ui::QtFontOf(label)).pixelSize(), 9);
  QVERIFY(!QFontInfo(ui::QtFontOf(label)).family().isEmpty());
  // The label still reports the font as requested, not the substitute that Qt draws with.
  QCOMPARE(label.font(), (ui::FontSpec{"No Such Face Either", -9}));
}

void LayerTest::keyHandlerDecidesOnTheCharacter_data() {
  QTest::addColumn<KeyHandler>("handler");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("errorBoxes");
  QTest::newRow("keeps it") << KeyHandler::Keeps << "x" << 0;
  QTest::newRow("clears it") << KeyHandler::Clears << "" << 0;
  QTest::newRow("replaces it") << KeyHandler::Replaces << "y" << 0;
  QTest::newRow("raises") << KeyHandler::Raises << "" << 1;
}

void LayerTest::keyHandlerDecidesOnTheCharacter() {
  QFETCH(KeyHandler, handler);
  QFETCH(QString, text);
  QFETCH(int, errorBoxes);
  BareForm bare;
  std::vector<char> seen;
  // The handler gets the character by reference, and what it leaves there decides what is entered:
  // x, nothing for zero, or y. When it throws, nothing is entered and one error box appears.
  bare.edit->onKeyPress = [&](ui::Control* sender, char& key) {
    QCOMPARE(sender, static_cast<ui::Control*>(bare.edit));
    // Recorded before the switch, so the character counts as seen even in the row that throws.
    seen.push_back(key);
    switch (handler) {
      case KeyHandler::Keeps: break;
      case KeyHandler::Clears: key = '\0'; break;
      case KeyHandler::Replaces: key = 'y'; break;
      case KeyHandler::Raises: throw std::runtime_error("No key here");
    }
  };
  bare.show();
  QTest::keyClick(bare.widget()->windowHandle(), 'x');
  QCOMPARE(seen, std::vector<char>{'x'});
  QCOMPARE(QString::fromStdString(bare.edit->text()), text);
  const std::vector<ErrorBox> boxes = Session().errorBoxes.take();
  QCOMPARE(static_cast<int>(boxes.size()), errorBoxes);
  // The exception's text has no full stop; the error box adds it.
  if (!boxes.empty()) QCOMPARE(boxes[0].text, QString("No key here."));
}

// Keys as X11 reports them: backspace types the character 8, Delete the character 127 (which
// is no typed character), the cursor keys none.
void LayerTest::onlyTypedCharactersReachTheHandler() {
  BareForm bare;
  std::string seen;
  bare.edit->onKeyPress = [&](ui::Control*, char& key) { seen += key; };
  bare.show();
  QWindow* window = bare.widget()->windowHandle();
  QTest::keyClick(window, 'a');
  QTest::keyClick(window, 'b');
  QTest::sendKeyEvent(QTest::Click, window, Qt::Key_Backspace, QString(QChar(0x08)), {});
  // Backspace does both: the handler sees its character and the edit deletes the b.
  QCOMPARE(bare.edit->text(), std::string("a"));
  // Moves the caret before the remaining a, so that Delete has something to remove.
  QTest::keyClick(window, Qt::Key_Home);
  QTest::sendKeyEvent(QTest::Click, window, Qt::Key_Delete, QString(QChar(0x7F)), {});
  QCOMPARE(bare.edit->text(), std::string());
  // Backspace is in the record but Delete is not, although Delete emptied the edit.
  QCOMPARE(seen, std::string("ab\b"));
}

void LayerTest::failingClickHandlersShowTheErrorBox_data() {
  QTest::addColumn<bool>("onPicture");
  QTest::addColumn<bool>("doubleClick");
  QTest::newRow("picture, click") << true << false;
  QTest::newRow("picture, double-click") << true << true;
  QTest::newRow("speed button, click") << false << false;
}

// No failure crosses the Qt event loop: each is reported in the error box, and the program goes
// on.
void LayerTest::failingClickHandlersShowTheErrorBox() {
  QFETCH(bool, onPicture);
  QFETCH(bool, doubleClick);
  BareForm bare;
  // One failing handler serves all rows; which event it is attached to decides when it throws.
  auto fail = [](ui::Control*) { throw std::runtime_error("Handler failed"); };
  if (!onPicture)
    bare.button->onClick = fail;
  else if (doubleClick)
    bare.picture->onDblClick = fail;  // the click before it succeeds
  else
    bare.picture->onClick = fail;
  bare.show();
  const QPoint at = bare.centreOf(onPicture ? static_cast<ui::Control*>(bare.picture)
                                            : static_cast<ui::Control*>(bare.button));
  QWindow* window = bare.widget()->windowHandle();
  if (doubleClick)
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
  else
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
  const std::vector<ErrorBox> boxes = Session().errorBoxes.take();
  // One box exactly: in the double-click row, the first click must not report anything.
  QCOMPARE(boxes.size(), std::size_t{1});
  QCOMPARE(boxes[0].text, QString("Handler failed."));
  // The window is still open, so the exception ended neither the event handling nor the program.
  QVERIFY(bare.widget()->isVisible());
}

int RunLayerTests(int argc, char** argv) {
  LayerTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace window_test

#include "layer_test.moc"
