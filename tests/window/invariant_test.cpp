// A long run of random operator commands through real events: after each one the board, the
// levels in the labels, the indicators and the clock buttons agree.
#include <QTest>
#include <random>

#include "tests/window/window_rig.h"

namespace window_test {

// Sends 400 random commands to one window and, after each, compares every channel and clock line
// of the board with the controls that show them. State carries over from one command to the next,
// so a failure names the command's index and kind.
class InvariantTest : public QObject {
  Q_OBJECT

 private slots:
  void windowAndBoardAgree();
};

void InvariantTest::windowAndBoardAgree() {
  constexpr int kCommands = 400;
  Rig rig;
  console::TMainForm& main = rig.main();
  // The fixed seed repeats the run, as far as the same standard library is used: the
  // distribution's mapping may differ between libraries.
  std::mt19937 random(20240611);
  auto pick = [&random](int count) {
    return std::uniform_int_distribution<int>(0, count - 1)(random);
  };
  std::array<int, 5> kinds{};

  for (int command = 0; command < kCommands; ++command) {
    const int kind = pick(5);
    ++kinds[kind];
    switch (kind) {
      case 0: rig.click(main.ChannelImages[pick(board::kChannelCount)]); break;
      case 1: rig.doubleClick(main.ChannelImages[pick(board::kChannelCount)]); break;
      case 2:  // the number replaces the selected one of the command before
        rig.type(QString::number(pick(board::kChannelCount)) + (pick(2) ? "+" : "-"));
        break;
      // pick(6) yields 0 to 5, which leaves out the string's terminating zero.
      case 3: rig.type(QString(QChar("AaBbCc"[pick(6)]))); break;
      case 4: rig.click(main.ClockButtons[pick(board::kClockLineCount)]); break;
    }
    for (int n = 0; n < board::kChannelCount; ++n) {
      // The tag also indexes LevelBitmaps, so it has to be 0 or 1.
      const int level = main.ChannelLabels[n]->tag;
      if (rig.board().output(n) != (level == 1) ||
          !(main.ChannelImages[n]->picture() == main.LevelBitmaps[level]))
        QFAIL(qPrintable(
            QString("command %1 (kind %2): channel %3 disagrees").arg(command).arg(kind).arg(n)));
    }
    for (int line = 0; line < board::kClockLineCount; ++line) {
      // A button that is down means a low line, hence the negation.
      if (rig.board().clockLine(line) != !main.ClockButtons[line]->down())
        QFAIL(qPrintable(QString("command %1 (kind %2): clock line %3 disagrees")
                             .arg(command)
                             .arg(kind)
                             .arg(line)));
    }
  }
  // Fails if the random run left out one of the five kinds, since the checks would then prove
  // less.
  for (int count : kinds) QVERIFY(count > 0);
  QVERIFY(Session().errorBoxes.take().empty());
}

int RunInvariantTests(int argc, char** argv) {
  InvariantTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace window_test

#include "invariant_test.moc"
