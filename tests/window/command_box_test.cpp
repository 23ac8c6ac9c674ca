// Keys typed into the command box: channel numbers with "+" and "-", the clock letters, and the
// error box for a number the box cannot name a channel with.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "tests/window/window_rig.h"

namespace window_test {

// Types and clicks at the main form and checks the outcome in three places: the simulated board,
// the form's controls, and the text and selection left in the command box. Each test builds a
// fresh Rig, acts on it, then calls rig.newAccesses(), which returns the board accesses recorded
// since the previous call. The place of that call therefore decides which action a later count
// belongs to. Error boxes are read from Session(), not from the rig. The _data functions supply
// the rows that the test of the same name fetches.
class CommandBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void signsSetTheChannelInTheBox();
  void signWritesTheChannelsBank_data();
  void signWritesTheChannelsBank();
  void lettersToggleClockButtons_data();
  void lettersToggleClockButtons();
  void clickThenLetterTogglesTwice();
  void otherKeysEditTheBox();
  void altWithALetterTypesNothing_data();
  void altWithALetterTypesNothing();
  void invalidNumberShowsErrorBox_data();
  void invalidNumberShowsErrorBox();
};

// A sign acts on the number in the box and leaves that number selected. So "+" after "13-" acts on
// 13 again without retyping, while a digit replaces it.
void CommandBoxTest::signsSetTheChannelInTheBox() {
  Rig rig;
  console::TMainForm& main = rig.main();
  rig.type("13-");
  QVERIFY(!rig.board().output(13));
  QCOMPARE(main.ChannelLabels[13]->tag, 0);
  // Channel 13 lies in bank 13 / 8 = 1. Reading the accesses here also leaves only those of the
  // "+" for the next check.
  QCOMPARE(LatchedBanks(rig.newAccesses()), std::vector<int>{1});
  QCOMPARE(main.CommandEdit->text(), std::string("13"));
  QCOMPARE(main.CommandEdit->selectedText(), std::string("13"));
  rig.type("+");
  QVERIFY(rig.board().output(13));
  QCOMPARE(LatchedBanks(rig.newAccesses()), std::vector<int>{1});
  QCOMPARE(main.CommandEdit->selectedText(), std::string("13"));
  rig.type("7");
  QCOMPARE(main.CommandEdit->text(), std::string("7"));
  QVERIFY(Session().errorBoxes.take().empty());
}

void CommandBoxTest::signWritesTheChannelsBank_data() {
  QTest::addColumn<QString>("keys");
  QTest::addColumn<int>("channel");
  QTest::addColumn<bool>("level");
  // Channel 0 is high from the start, so this row shows that a sign writes the bank even when the
  // level does not change.
  QTest::newRow("0+, already at 1") << "0+" << 0 << true;
  QTest::newRow("191-") << "191-" << 191 << false;
  // The dollar sign makes the number hexadecimal: $D is 13, again in bank 1.
  QTest::newRow("hexadecimal $D-") << "$D-" << 13 << false;
}

void CommandBoxTest::signWritesTheChannelsBank() {
  QFETCH(QString, keys);
  QFETCH(int, channel);
  QFETCH(bool, level);
  Rig rig;
  console::TMainForm& main = rig.main();
  rig.type(keys);
  QCOMPARE(rig.board().output(channel), level);
  QCOMPARE(main.ChannelLabels[channel]->tag, level ? 1 : 0);
  const std::vector<board::sim::Access> accesses = rig.newAccesses();
  // Exactly one bank's worth of accesses, so no other bank is written along with the channel's
  // own.
  QCOMPARE(accesses.size(), kAccessesPerBankWrite);
  // Integer division finds the bank: 0 / 8 = 0, 13 / 8 = 1 and 191 / 8 = 23.
  QCOMPARE(LatchedBanks(accesses), std::vector<int>{channel / 8});
}

void CommandBoxTest::lettersToggleClockButtons_data() {
  QTest::addColumn<QString>("letter");
  QTest::addColumn<int>("line");
  QTest::newRow("A") << "A" << 0;
  QTest::newRow("a") << "a" << 0;
  QTest::newRow("B") << "B" << 1;
  QTest::newRow("c") << "c" << 2;
}

void CommandBoxTest::lettersToggleClockButtons() {
  QFETCH(QString, letter);
  QFETCH(int, line);
  Rig rig;
  console::TMainForm& main = rig.main();
  rig.type("12");
  // Drops what was recorded so far, so that the single access counted below is the letter's own.
  rig.newAccesses();
  rig.type(letter);
  QVERIFY(main.ClockButtons[line]->down());
  // Button and line are opposites: a button that is down holds its clock line low.
  QVERIFY(!rig.board().clockLine(line));
  std::vector<board::sim::Access> accesses = rig.newAccesses();
  QCOMPARE(accesses.size(), std::size_t{1});
  QCOMPARE(accesses[0].port, ClockControlPort(line));
  QCOMPARE(accesses[0].value, kClockLow);
  QCOMPARE(main.CommandEdit->text(), std::string("12"));
  // Unlike a sign, a letter does not select the number, so typing would continue after the 12.
  QCOMPARE(main.CommandEdit->selectedText(), std::string());
  rig.type(letter);
  QVERIFY(!main.ClockButtons[line]->down());
  QVERIFY(rig.board().clockLine(line));
  QCOMPARE(main.CommandEdit->text(), std::string("12"));
}

// The click and the letter work on the same button state: the click puts the button down, the
// letter brings it up. The accesses are read once at the end, so they show both writes in order,
// low and then high.
void CommandBoxTest::clickThenLetterTogglesTwice() {
  Rig rig;
  console::TMainForm& main = rig.main();
  rig.click(main.ClockButton1);
  rig.type("b");
  QVERIFY(!main.ClockButton1->down());
  QVERIFY(rig.board().clockLine(1));
  const std::vector<board::sim::Access> accesses = rig.newAccesses();
  QCOMPARE(accesses.size(), std::size_t{2});
  QCOMPARE(accesses[0].port, ClockControlPort(1));
  QCOMPARE(accesses[0].value, kClockLow);
  QCOMPARE(accesses[1].port, ClockControlPort(1));
  QCOMPARE(accesses[1].value, kClockHigh);
  // The letter was used up as a command and did not land in the box as text.
  QCOMPARE(main.CommandEdit->text(), std::string());
}

// Every other character edits the box as usual: backspace reaches the handler as a character,
// Delete and the cursor keys type none.
void CommandBoxTest::otherKeysEditTheBox() {
  Rig rig;
  console::TMainForm& main = rig.main();
  // Letters other than the clock letters go in as text, even where they make no number. The box's
  // content is judged only when a sign is typed.
  rig.type("x1d9");
  QCOMPARE(main.CommandEdit->text(), std::string("x1d9"));
  QTest::keyClick(rig.window(), Qt::Key_Backspace);
  QCOMPARE(main.CommandEdit->text(), std::string("x1d"));
  // Home puts the caret before the x, so Delete has a character to its right to remove.
  QTest::keyClick(rig.window(), Qt::Key_Home);
  QTest::keyClick(rig.window(), Qt::Key_Delete);
  QCOMPARE(main.CommandEdit->text(), std::string("1d"));
  QVERIFY(rig.newAccesses().empty());
}

void CommandBoxTest::altWithALetterTypesNothing_data() {
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<QString>("text");
  QTest::newRow("Alt+A") << Qt::Key_A << "a";
  QTest::newRow("Alt+b") << Qt::Key_B << "b";
  QTest::newRow("Alt++") << Qt::Key_Plus << "+";
  QTest::newRow("Alt+-") << Qt::Key_Minus << "-";
  QTest::newRow("Alt+7") << Qt::Key_7 << "7";
}

// Alt with a key is a system key, as on Windows: no character reaches the command box, so no
// clock line toggles, no channel changes and the box keeps its text.
void CommandBoxTest::altWithALetterTypesNothing() {
  QFETCH(Qt::Key, key);
  QFETCH(QString, text);
  Rig rig;
  console::TMainForm& main = rig.main();
  // With a number in the box, a sign that slipped through would write a bank instead of raising
  // the error box.
  rig.type("13");
  rig.newAccesses();
  // The event carries its character in spite of Alt, so it is the modifier that must stop the key,
  // not a missing text.
  QTest::sendKeyEvent(QTest::Click, rig.window(), key, text, Qt::AltModifier);
  QCOMPARE(main.CommandEdit->text(), std::string("13"));
  // This is the check that catches "Alt++": channel 13 is already high, so its tag would stay 1,
  // but a sign would still write the bank.
  QVERIFY(rig.newAccesses().empty());
  for (ui::SpeedButton* button : main.ClockButtons) QVERIFY(!button->down());
  QCOMPARE(main.ChannelLabels[13]->tag, 1);
  // Without Alt the same key acts again.
  rig.type("a");
  QVERIFY(main.ClockButton0->down());
}

void CommandBoxTest::invalidNumberShowsErrorBox_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("sign");
  QTest::addColumn<QString>("message");  // the box's whole text, or a part of it
  QTest::newRow("empty") << ""
                         << "+"
                         << "'' is not a valid integer value.";
  // Without the dollar sign, d is no digit, so the text fails as a whole instead of being read as
  // 13.
  QTest::newRow("13d") << "13d"
                       << "+"
                       << "'13d' is not a valid integer value.";
  // 200 is a valid integer but names no channel, so the row asks only that the message mention the
  // number.
  QTest::newRow("above 191") << "200"
                             << "+"
                             << "200";
  QTest::newRow("negative, pasted") << "-5"
                                    << "-"
                                    << "-5";
}

void CommandBoxTest::invalidNumberShowsErrorBox() {
  QFETCH(QString, text);
  QFETCH(QString, sign);
  QFETCH(QString, message);
  Rig rig;
  console::TMainForm& main = rig.main();
  // Pasted, so that a sign can be part of it.
  QApplication::clipboard()->setText(text);
  QTest::keyClick(rig.window(), Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(main.CommandEdit->text(), text.toStdString());
  // Clears the record before the sign, so that the check for no accesses covers the rejected
  // command alone.
  rig.newAccesses();

  rig.type(sign);
  const std::vector<ErrorBox> boxes = Session().errorBoxes.take();
  QCOMPARE(boxes.size(), std::size_t{1});
  QCOMPARE(boxes[0].windowTitle, QString("KARVEN"));
  // A leading quote marks a row that holds the whole message, to be compared exactly; other rows
  // need only be contained in it.
  if (message.startsWith('\''))
    QCOMPARE(boxes[0].text, message);
  else
    QVERIFY2(boxes[0].text.contains(message), qPrintable(boxes[0].text));
  QCOMPARE(boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(boxes[0].buttonCount, 1);

  // A rejected number must leave the board untouched and the text in place, unselected, so that it
  // can be corrected.
  QVERIFY(rig.newAccesses().empty());
  QCOMPARE(main.CommandEdit->text(), text.toStdString());
  QCOMPARE(main.CommandEdit->selectedText(), std::string());
  // Polled rather than compared once, because the focus may return only after further events have
  // been handled.
  QTRY_COMPARE(QApplication::focusWidget(), rig.widget(main.CommandEdit));
  // Typing goes on where the caret stands.
  rig.type("7");
  // The digit is appended, so "13d" becomes "13d7"; after an accepted sign the selected number
  // would have been replaced.
  QCOMPARE(main.CommandEdit->text(), (text + "7").toStdString());
}

// The result is qExec's: zero when no test failed.
int RunCommandBoxTests(int argc, char** argv) {
  CommandBoxTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace window_test

#include "command_box_test.moc"
