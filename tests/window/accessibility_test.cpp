// What a screen reader finds in the window through Qt's accessibility interfaces: each
// indicator a toggle named after its channel with its level as its state, the clock buttons
// toggles pressed while their line is low, the command box an editable text, the caption the
// window's name; the default action acts like a click.
#include <QAccessible>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "tests/window/window_rig.h"

namespace window_test {
class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void windowCommandBoxAndClockButtonsAreNamed();
  void indicatorIsAToggleWithItsLevel_data();
  void indicatorIsAToggleWithItsLevel();
  void letterPressesTheClockButton();
  void defaultActionsActLikeAClick();
  void panelsListThePaintedControls();
  void labelIsTheTooltipAndTheDescription();
};

namespace {

// A control's interface as a screen reader finds it: a widget's own, or the child of its panel
// at the control's centre.
QAccessibleInterface* Of(Rig& rig, ui::Control* control) {
  if (QWidget* widget = rig.widget(control)) return QAccessible::queryAccessibleInterface(widget);
  const ui::QtPlace place = ui::QtPlaceOf(*control);
  const QPoint centre = place.widget->mapToGlobal(place.rect.center());
  QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(place.widget);
  return panel ? panel->childAt(centre.x(), centre.y()) : nullptr;
}

}  // namespace

void AccessibilityTest::windowCommandBoxAndClockButtonsAreNamed() {
  Rig rig;
  console::TMainForm& main = rig.main();
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(rig.form());
  QVERIFY(window != nullptr);
  QCOMPARE(window->role(), QAccessible::Window);
  QCOMPARE(window->text(QAccessible::Name), QString("C=01110000"));

  QAccessibleInterface* command = Of(rig, main.CommandEdit);
  QCOMPARE(command->role(), QAccessible::EditableText);
  QCOMPARE(command->text(QAccessible::Name), QString("Command"));
  QVERIFY(command->state().focused);
  QVERIFY(command->editableTextInterface() != nullptr);

  const char* names[] = {"Clock line A", "Clock line B", "Clock line C"};
  for (int line = 0; line < board::kClockLineCount; ++line) {
    QAccessibleInterface* button = Of(rig, main.ClockButtons[line]);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), QString(names[line]));
    QVERIFY(button->state().checkable);
    QVERIFY(!button->state().checked);  // up: the line is high
    QVERIFY(!button->state().focusable);
  }
}

void AccessibilityTest::indicatorIsAToggleWithItsLevel_data() {
  QTest::addColumn<bool>("byMouse");
  QTest::newRow("click") << true;
  QTest::newRow("13-") << false;
}

void AccessibilityTest::indicatorIsAToggleWithItsLevel() {
  QFETCH(bool, byMouse);
  Rig rig;
  console::TMainForm& main = rig.main();
  QAccessibleInterface* indicator = Of(rig, main.ChannelImages[13]);
  QCOMPARE(indicator->role(), QAccessible::Button);
  QCOMPARE(indicator->text(QAccessible::Name), QString("Channel 13"));
  QCOMPARE(indicator->text(QAccessible::Description), QString("level 1"));
  QVERIFY(indicator->state().checkable);
  QVERIFY(indicator->state().checked);
  if (byMouse)
    rig.click(main.ChannelImages[13]);
  else
    rig.type("13-");
  QCOMPARE(indicator->text(QAccessible::Description), QString("level 0"));
  QCOMPARE(indicator->text(QAccessible::Value), QString("level 0"));
  QVERIFY(!indicator->state().checked);
  // Its neighbour is untouched.
  QAccessibleInterface* neighbour = Of(rig, main.ChannelImages[12]);
  QCOMPARE(neighbour->text(QAccessible::Name), QString("Channel 12"));
  QCOMPARE(neighbour->text(QAccessible::Description), QString("level 1"));
  QCOMPARE(Of(rig, main.ChannelImages[191])->text(QAccessible::Name), QString("Channel 191"));
}

void AccessibilityTest::letterPressesTheClockButton() {
  Rig rig;
  console::TMainForm& main = rig.main();
  QAccessibleInterface* button = Of(rig, main.ClockButton0);
  rig.type("a");
  QVERIFY(!rig.board().clockLine(0));
  QVERIFY(button->state().checked);
  QVERIFY(button->state().pressed);
  rig.type("a");
  QVERIFY(!button->state().checked);
}

void AccessibilityTest::defaultActionsActLikeAClick() {
  Rig rig;
  console::TMainForm& main = rig.main();
  QAccessibleActionInterface* indicator = Of(rig, main.ChannelImages[13])->actionInterface();
  QVERIFY(indicator != nullptr);
  QCOMPARE(indicator->actionNames().value(0), QAccessibleActionInterface::pressAction());
  indicator->doAction(QAccessibleActionInterface::pressAction());
  QCOMPARE(main.ChannelLabels[13]->tag, 0);
  QVERIFY(!rig.board().output(13));
  std::vector<board::sim::Access> accesses = rig.newAccesses();
  QCOMPARE(accesses.size(), kAccessesPerBankWrite);
  QCOMPARE(LatchedBanks(accesses), std::vector<int>{1});
  QVERIFY(main.ChannelImages[13]->picture() == main.LevelBitmaps[0]);
  indicator->doAction(QAccessibleActionInterface::toggleAction());
  QCOMPARE(main.ChannelLabels[13]->tag, 1);

  QAccessibleActionInterface* button = Of(rig, main.ClockButton2)->actionInterface();
  rig.newAccesses();
  button->doAction(QAccessibleActionInterface::pressAction());
  QVERIFY(main.ClockButton2->down());
  accesses = rig.newAccesses();
  QCOMPARE(accesses.size(), std::size_t{1});
  QCOMPARE(accesses[0].port, ClockControlPort(2));
  QCOMPARE(accesses[0].value, kClockLow);
  // The focus stays in the command box.
  QVERIFY(main.CommandEdit->focused());
}

// Each panel lists its child widgets, then the controls it paints, bottom first; each painted
// control knows its panel, its place on the screen and its state.
void AccessibilityTest::panelsListThePaintedControls() {
  Rig rig;
  console::TMainForm& main = rig.main();
  QWidget* gridWidget = rig.widget(main.DIOPanel);
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(gridWidget);
  QCOMPARE(grid->childCount(), 2 * board::kChannelCount);
  for (int index = 0; index < grid->childCount(); ++index) {
    QAccessibleInterface* child = grid->child(index);
    QVERIFY(child != nullptr);
    QCOMPARE(grid->indexOfChild(child), index);
    QCOMPARE(child->parent(), grid);
    QVERIFY(!child->state().invisible);
    QVERIFY(!child->state().focusable);
  }
  QCOMPARE(grid->child(2 * board::kChannelCount), nullptr);

  // Channel 13: its indicator, then its label.
  QAccessibleInterface* indicator = grid->child(2 * 13);
  QCOMPARE(indicator, Of(rig, main.ChannelImages[13]));
  QCOMPARE(indicator->text(QAccessible::Name), QString("Channel 13"));
  const ui::QtPlace place = ui::QtPlaceOf(*main.ChannelImages[13]);
  QCOMPARE(indicator->rect(), QRect(gridWidget->mapToGlobal(place.rect.topLeft()), QSize(20, 20)));
  QCOMPARE(indicator->window(), rig.window());
  QAccessibleInterface* label = grid->child(2 * 13 + 1);
  QCOMPARE(label->role(), QAccessible::StaticText);
  QCOMPARE(label->text(QAccessible::Name), QString("13"));
  QVERIFY(label->actionInterface() == nullptr);
  QVERIFY(!label->state().checkable);
  // The label's strip over the indicator's lowest rows belongs to the label.
  const QPoint strip = gridWidget->mapToGlobal(place.rect.bottomLeft() + QPoint(10, 0));
  QCOMPARE(grid->childAt(strip.x(), strip.y()), label);
  QCOMPARE(grid->childAt(strip.x(), strip.y() - 2), indicator);
  // A hidden label says so.
  main.ChannelLabels[13]->setVisible(false);
  QVERIFY(label->state().invisible);
  QCOMPARE(grid->childAt(strip.x(), strip.y()), indicator);
  main.ChannelLabels[13]->setVisible(true);

  // The control strip: the command box, then the clock buttons in the order of their creation.
  QAccessibleInterface* controls =
      QAccessible::queryAccessibleInterface(rig.widget(main.ControlPanel));
  QCOMPARE(controls->childCount(), 1 + board::kClockLineCount);
  QCOMPARE(controls->child(0), Of(rig, main.CommandEdit));
  QStringList buttons;
  for (int index = 1; index < controls->childCount(); ++index)
    buttons << controls->child(index)->text(QAccessible::Name);
  QCOMPARE(buttons, (QStringList{"Clock line C", "Clock line B", "Clock line A"}));
  // The window holds both panels.
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(rig.form());
  QVERIFY(window->indexOfChild(grid) >= 0);
  QVERIFY(window->indexOfChild(controls) >= 0);
}

// A labelled channel: the label is its tooltip and its description, its name stays, and the
// grid's pixels do not change; without the label the description is the level again.
void AccessibilityTest::labelIsTheTooltipAndTheDescription() {
  Rig rig;
  console::TMainForm& main = rig.main();
  const ui::QtPlace place = ui::QtPlaceOf(*main.ChannelImages[40]);
  const QPixmap before = place.widget->grab();
  main.SetChannelDescription(40, "DUT power");
  QAccessibleInterface* indicator = Of(rig, main.ChannelImages[40]);
  QCOMPARE(indicator->text(QAccessible::Name), QString("Channel 40"));
  QCOMPARE(indicator->text(QAccessible::Description), QString("DUT power"));
  QCOMPARE(indicator->text(QAccessible::Value), QString("level 1"));
  QCOMPARE(place.widget->grab().toImage(), before.toImage());

  auto tooltipAt = [&](QPoint at) {
    QHelpEvent help(QEvent::ToolTip, at, place.widget->mapToGlobal(at));
    QApplication::sendEvent(place.widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  QTRY_COMPARE(tooltipAt(place.rect.center()), QString("DUT power"));
  const ui::QtPlace unlabelled = ui::QtPlaceOf(*main.ChannelImages[41]);
  QTRY_COMPARE(tooltipAt(unlabelled.rect.center()), QString());

  main.SetChannelDescription(40, "");
  QCOMPARE(indicator->text(QAccessible::Description), QString("level 1"));
  QTRY_COMPARE(tooltipAt(place.rect.center()), QString());
}

int RunAccessibilityTests(int argc, char** argv) {
  AccessibilityTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace window_test

#include "accessibility_test.moc"
