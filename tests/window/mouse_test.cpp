// The mouse on the indicators and the clock buttons: what flips a channel or toggles a line,
// what does not, and that the focus stays in the command box.
#include <QApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>

#include "tests/window/window_rig.h"

namespace window_test {

// Where a press on indicator 13 is released.
enum class Target { Indicator14, DIOPanel, ControlPanel };
// A command whose repaint is watched.
enum class Command { ClickIndicator, TypeSign, ClickClockButton, TypeClockLetter };

}  // namespace window_test

Q_DECLARE_METATYPE(window_test::Target)
Q_DECLARE_METATYPE(window_test::Command)

namespace window_test {
namespace {

// A point of the target that no other control covers.
std::pair<ui::Control*, QPoint> PointOn(console::TMainForm& main, Target target) {
  switch (target) {
    case Target::Indicator14: return {main.ChannelImages[14], Rig::kCentre};
    case Target::DIOPanel: return {main.DIOPanel, QPoint(2, 3)};  // left of column 0
    case Target::ControlPanel: return {main.ControlPanel, QPoint(300, 14)};
  }
  return {};
}

// Everything that a widget paints while it lives.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
  ~PaintRecorder() override { widget_->removeEventFilter(this); }

  QRegion painted;
  int paints = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      painted += static_cast<QPaintEvent*>(event)->region();
      ++paints;
    }
    return false;
  }

 private:
  QWidget* widget_;
};

}  // namespace

class MouseTest : public QObject {
  Q_OBJECT

 private slots:
  void clickFlipsChannel();
  void releaseElsewhereFlipsNothing_data();
  void releaseElsewhereFlipsNothing();
  void doubleClickFlipsTwice();
  void labelStripTakesTheClick_data();
  void labelStripTakesTheClick();
  void otherButtonsDoNothing_data();
  void otherButtonsDoNothing();
  void clockButtonClickToggles();
  void clockButtonPressShowsPressedIn();
  void clockButtonDoubleClickTogglesTwice();
  void repaintsOnlyTheChangedControl_data();
  void repaintsOnlyTheChangedControl();
  void focusStaysInCommandBox_data();
  void focusStaysInCommandBox();
};

void MouseTest::clickFlipsChannel() {
  Rig rig;
  console::TMainForm& main = rig.main();
  rig.click(main.ChannelImages[13]);
  QCOMPARE(main.ChannelLabels[13]->tag, 0);
  QVERIFY(!rig.board().output(13));
  QVERIFY(main.ChannelImages[13]->picture() == main.LevelBitmaps[0]);
  std::vector<board::sim::Access> accesses = rig.newAccesses();
  QCOMPARE(accesses.size(), kAccessesPerBankWrite);
  QCOMPARE(LatchedBanks(accesses), std::vector<int>{1});
  QCOMPARE(rig.board().bankOutputs(1), std::uint8_t{0xDF});

  rig.click(main.ChannelImages[13]);
  QCOMPARE(main.ChannelLabels[13]->tag, 1);
  QVERIFY(rig.board().output(13));
  QVERIFY(main.ChannelImages[13]->picture() == main.LevelBitmaps[1]);
  QCOMPARE(LatchedBanks(rig.newAccesses()), std::vector<int>{1});
  QVERIFY(Session().errorBoxes.take().empty());
}

void MouseTest::releaseElsewhereFlipsNothing_data() {
  QTest::addColumn<Target>("target");
  QTest::newRow("over indicator 14") << Target::Indicator14;
  QTest::newRow("over the channel panel") << Target::DIOPanel;
  QTest::newRow("over the control strip") << Target::ControlPanel;
}

void MouseTest::releaseElsewhereFlipsNothing() {
  QFETCH(Target, target);
  Rig rig;
  console::TMainForm& main = rig.main();
  rig.press(main.ChannelImages[13]);
  const auto [control, at] = PointOn(main, target);
  rig.release(control, at);
  QVERIFY(rig.newAccesses().empty());
  QCOMPARE(main.ChannelLabels[13]->tag, 1);
  QCOMPARE(main.ChannelLabels[14]->tag, 1);
  QVERIFY(rig.board().output(13));
  // The next click on the indicator is an ordinary one.
  rig.click(main.ChannelImages[13]);
  QCOMPARE(main.ChannelLabels[13]->tag, 0);
}

// The second press of a double-click flips at once; the release after it does nothing.
void MouseTest::doubleClickFlipsTwice() {
  Rig rig;
  console::TMainForm& main = rig.main();
  ui::Picture* indicator = main.ChannelImages[13];
  rig.press(indicator);
  QCOMPARE(main.ChannelLabels[13]->tag, 1);
  rig.release(indicator);
  QCOMPARE(main.ChannelLabels[13]->tag, 0);
  rig.pressAgain(indicator);
  QCOMPARE(main.ChannelLabels[13]->tag, 1);
  QVERIFY(main.ChannelImages[13]->picture() == main.LevelBitmaps[1]);
  rig.release(indicator);
  QCOMPARE(main.ChannelLabels[13]->tag, 1);
  QVERIFY(rig.board().output(13));
  const std::vector<board::sim::Access> accesses = rig.newAccesses();
  QCOMPARE(accesses.size(), 2 * kAccessesPerBankWrite);
  QCOMPARE(LatchedBanks(accesses), (std::vector<int>{1, 1}));
  // The first write latched channel 13 low, the second high again.
  QCOMPARE(accesses[0].value, std::uint16_t{0xDF});
  QCOMPARE(accesses[kAccessesPerBankWrite].value, std::uint16_t{0xFF});
  // QTest's whole double-click gives the same.
  rig.doubleClick(indicator);
  QCOMPARE(main.ChannelLabels[13]->tag, 1);
  QCOMPARE(LatchedBanks(rig.newAccesses()), (std::vector<int>{1, 1}));
}

void MouseTest::labelStripTakesTheClick_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<bool>("flips");
  QTest::newRow("row 17, above the label") << 17 << true;
  QTest::newRow("row 18, under the label") << 18 << false;
  QTest::newRow("row 19, under the label") << 19 << false;
}

void MouseTest::labelStripTakesTheClick() {
  QFETCH(int, row);
  QFETCH(bool, flips);
  Rig rig;
  console::TMainForm& main = rig.main();
  rig.click(main.ChannelImages[13], QPoint(10, row));
  QCOMPARE(main.ChannelLabels[13]->tag, flips ? 0 : 1);
  QCOMPARE(rig.newAccesses().size(), flips ? kAccessesPerBankWrite : 0);
}

void MouseTest::otherButtonsDoNothing_data() {
  QTest::addColumn<bool>("onIndicator");
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::newRow("right on indicator") << true << Qt::RightButton;
  QTest::newRow("middle on indicator") << true << Qt::MiddleButton;
  QTest::newRow("right on clock button") << false << Qt::RightButton;
  QTest::newRow("middle on clock button") << false << Qt::MiddleButton;
}

void MouseTest::otherButtonsDoNothing() {
  QFETCH(bool, onIndicator);
  QFETCH(Qt::MouseButton, button);
  Rig rig;
  console::TMainForm& main = rig.main();
  ui::Control* target = onIndicator ? static_cast<ui::Control*>(main.ChannelImages[13])
                                    : static_cast<ui::Control*>(main.ClockButton0);
  const QImage before = Grab(target);
  rig.press(target, Rig::kCentre, button);
  QCOMPARE(Grab(target), before);  // not drawn pressed in
  rig.release(target, Rig::kCentre, button);
  QVERIFY(rig.newAccesses().empty());
  QCOMPARE(main.ChannelLabels[13]->tag, 1);
  QVERIFY(!main.ClockButton0->down());
}

void MouseTest::clockButtonClickToggles() {
  Rig rig;
  console::TMainForm& main = rig.main();
  rig.click(main.ClockButton1);
  QVERIFY(main.ClockButton1->down());
  QVERIFY(!rig.board().clockLine(1));
  std::vector<board::sim::Access> accesses = rig.newAccesses();
  QCOMPARE(accesses.size(), std::size_t{1});
  QCOMPARE(accesses[0].port, ClockControlPort(1));
  QCOMPARE(accesses[0].value, kClockLow);

  rig.click(main.ClockButton1);
  QVERIFY(!main.ClockButton1->down());
  QVERIFY(rig.board().clockLine(1));
  accesses = rig.newAccesses();
  QCOMPARE(accesses.size(), std::size_t{1});
  QCOMPARE(accesses[0].value, kClockHigh);
  QVERIFY(!main.ClockButton0->down());
  QVERIFY(!main.ClockButton2->down());
}

void MouseTest::clockButtonPressShowsPressedIn() {
  Rig rig;
  console::TMainForm& main = rig.main();
  ui::Control* button = main.ClockButton2;
  const ui::QtPlace place = ui::QtPlaceOf(*button);
  const QImage up = Grab(button);
  rig.press(main.ClockButton2);
  const QImage pressedIn = Grab(button);
  QVERIFY(pressedIn != up);
  QVERIFY(!main.ClockButton2->down());
  QVERIFY(rig.newAccesses().empty());
  // Released away from the button: the look comes back, nothing toggles.
  rig.release(main.ControlPanel, QPoint(300, 14));
  QCOMPARE(Grab(button), up);
  QVERIFY(!main.ClockButton2->down());
  QVERIFY(rig.newAccesses().empty());
  // Down, the button is sunken as when pressed in, on the dithered face of a latched button.
  rig.click(main.ClockButton2);
  QVERIFY(main.ClockButton2->down());
  const QImage latched = Grab(button);
  QCOMPARE(LatchedFaceDifference(latched, pressedIn, place.rect.topLeft(), place.widget->palette()),
           QString());
  // Held down again, it shows the plain pressed-in face until the release.
  rig.press(main.ClockButton2);
  QCOMPARE(Grab(button), pressedIn);
  rig.release(main.ClockButton2);
  QVERIFY(!main.ClockButton2->down());
  QCOMPARE(Grab(button), up);
}

// The second press of a double-click is a press like any other: it toggles at its release.
void MouseTest::clockButtonDoubleClickTogglesTwice() {
  Rig rig;
  console::TMainForm& main = rig.main();
  rig.press(main.ClockButton0);
  rig.release(main.ClockButton0);
  QVERIFY(main.ClockButton0->down());
  rig.pressAgain(main.ClockButton0);
  QVERIFY(main.ClockButton0->down());
  QCOMPARE(rig.newAccesses().size(), std::size_t{1});
  rig.release(main.ClockButton0);
  QVERIFY(!main.ClockButton0->down());
  QVERIFY(rig.board().clockLine(0));
  std::vector<board::sim::Access> accesses = rig.newAccesses();
  QCOMPARE(accesses.size(), std::size_t{1});
  QCOMPARE(accesses[0].port, ClockControlPort(0));
  QCOMPARE(accesses[0].value, kClockHigh);
  // QTest's whole double-click gives the same.
  rig.doubleClick(main.ClockButton0);
  QVERIFY(!main.ClockButton0->down());
  accesses = rig.newAccesses();
  QCOMPARE(accesses.size(), std::size_t{2});
  QCOMPARE(accesses[0].value, kClockLow);
  QCOMPARE(accesses[1].value, kClockHigh);
}

void MouseTest::repaintsOnlyTheChangedControl_data() {
  QTest::addColumn<Command>("command");
  QTest::newRow("click on indicator 13") << Command::ClickIndicator;
  QTest::newRow("13-") << Command::TypeSign;
  QTest::newRow("click on clock button B") << Command::ClickClockButton;
  QTest::newRow("b") << Command::TypeClockLetter;
}

// A command repaints the one control it changed, not the panel that paints it.
void MouseTest::repaintsOnlyTheChangedControl() {
  QFETCH(Command, command);
  Rig rig;
  console::TMainForm& main = rig.main();
  const bool onIndicator = command == Command::ClickIndicator || command == Command::TypeSign;
  ui::Control* changed = onIndicator ? static_cast<ui::Control*>(main.ChannelImages[13])
                                     : static_cast<ui::Control*>(main.ClockButton1);
  const ui::QtPlace place = ui::QtPlaceOf(*changed);
  if (command == Command::TypeSign) rig.type("13");
  QTest::qWait(50);  // the first frame and the box's echo are painted
  PaintRecorder panel(place.widget);
  switch (command) {
    case Command::ClickIndicator: rig.click(main.ChannelImages[13]); break;
    case Command::TypeSign: rig.type("-"); break;
    case Command::ClickClockButton: rig.click(main.ClockButton1); break;
    case Command::TypeClockLetter: rig.type("b"); break;
  }
  QCOMPARE(main.ChannelLabels[13]->tag, onIndicator ? 0 : 1);
  QCOMPARE(main.ClockButton1->down(), !onIndicator);
  QTRY_VERIFY(panel.paints > 0);
  QTest::qWait(50);  // nothing else follows
  // A key also redraws the caret of the command box, which shows the control strip through it.
  const QRegion edit = ui::QtWidget(*main.CommandEdit)->geometry();
  QCOMPARE(panel.painted - edit, QRegion(place.rect));
}

void MouseTest::focusStaysInCommandBox_data() {
  QTest::addColumn<bool>("onIndicator");
  QTest::newRow("indicator") << true;
  QTest::newRow("clock button") << false;
}

void MouseTest::focusStaysInCommandBox() {
  QFETCH(bool, onIndicator);
  Rig rig;
  console::TMainForm& main = rig.main();
  rig.type("12");
  if (onIndicator)
    rig.click(main.ChannelImages[40]);
  else
    rig.click(main.ClockButton2);
  QCOMPARE(QApplication::focusWidget(), rig.widget(main.CommandEdit));
  rig.type("3");
  QCOMPARE(main.CommandEdit->text(), std::string("123"));
}

int RunMouseTests(int argc, char** argv) {
  MouseTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace window_test

#include "mouse_test.moc"
