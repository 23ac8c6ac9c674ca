// The window as start-up leaves it: caption, sizes, the grid's geometry, the level pictures as
// drawn, the focus; and the window after a start-up that found no board.
#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QTest>

#include "console/LevelPictures.h"
#include "tests/window/window_rig.h"

namespace window_test {
namespace {

// The rows of an indicator that its label does not cover; the digits reach into the two below.
constexpr int kUncoveredRows = 18;

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void windowAfterStartUp();
  void channelGeometry_data();
  void channelGeometry();
  void levelPicturesAsDrawn();
  void failedStartUp();
};

void StartupTest::windowAfterStartUp() {
  Rig rig;
  console::TMainForm& main = rig.main();
  QWidget* form = rig.form();
  QVERIFY(Session().errorBoxes.take().empty());
  QCOMPARE(form->windowTitle(), QString("C=01110000"));
  QCOMPARE(form->size(), QSize(720, 280));
  QCOMPARE(rig.widget(main.ControlPanel)->geometry(), QRect(0, 0, 720, 28));
  QCOMPARE(rig.widget(main.DIOPanel)->geometry(), QRect(0, 28, 720, 252));
  // Centred on the screen.
  const QRect screen = form->screen()->geometry();
  QCOMPARE(form->x(), (screen.width() - 720) / 2);
  QCOMPARE(form->y(), (screen.height() - 280) / 2);

  QWidget* edit = rig.widget(main.CommandEdit);
  QVERIFY(edit->isVisible());
  QCOMPARE(QApplication::focusWidget(), edit);
  QVERIFY(main.CommandEdit->focused());
  for (int line = 0; line < board::kClockLineCount; ++line) {
    QVERIFY(!main.ClockButtons[line]->down());
    QVERIFY(rig.board().clockLine(line));
  }
}

void StartupTest::channelGeometry_data() {
  QTest::addColumn<int>("channel");
  QTest::addColumn<QRect>("image");
  QTest::addColumn<QRect>("label");
  QTest::newRow("0") << 0 << QRect(5, 2, 20, 20) << QRect(0, 20, 30, 12);
  QTest::newRow("7") << 7 << QRect(5, 219, 20, 20) << QRect(0, 237, 30, 12);
  QTest::newRow("8") << 8 << QRect(35, 2, 20, 20) << QRect(30, 20, 30, 12);
  QTest::newRow("191") << 191 << QRect(695, 219, 20, 20) << QRect(690, 237, 30, 12);
}

void StartupTest::channelGeometry() {
  QFETCH(int, channel);
  QFETCH(QRect, image);
  QFETCH(QRect, label);
  Rig rig;
  console::TMainForm& main = rig.main();
  QWidget* panel = rig.widget(main.DIOPanel);
  ui::Picture* indicator = main.ChannelImages[channel];
  ui::Label* caption = main.ChannelLabels[channel];
  const ui::QtPlace indicatorPlace = ui::QtPlaceOf(*indicator);
  const ui::QtPlace captionPlace = ui::QtPlaceOf(*caption);
  QCOMPARE(indicatorPlace.widget, panel);
  QCOMPARE(captionPlace.widget, panel);
  QCOMPARE(indicatorPlace.rect, image);
  QCOMPARE(captionPlace.rect, label);
  QCOMPARE(QString::fromStdString(caption->caption()), QString::number(channel));
  QVERIFY(panel->isVisible());
  QVERIFY(indicator->visible());
  QVERIFY(caption->visible());
  // The label lies over the indicator's lowest two rows, the indicator shows above them.
  ui::Panel& grid = *main.DIOPanel;
  QCOMPARE(ui::QtControlAt(grid, {image.left() + 10, image.bottom() - 1}), caption);
  QCOMPARE(ui::QtControlAt(grid, {image.left() + 10, image.bottom() - 2}), indicator);
}

void StartupTest::levelPicturesAsDrawn() {
  Rig rig;
  console::TMainForm& main = rig.main();
  const std::array<ui::Bitmap, 2>& pictures = console::LevelPictures();
  // Every indicator of the grid as the screen shows it, with its label over its lowest rows.
  for (int channel = 0; channel < board::kChannelCount; ++channel) {
    const QString difference =
        FirstDifference(Grab(main.ChannelImages[channel]), pictures[1], kUncoveredRows);
    QVERIFY2(difference.isEmpty(),
             qPrintable(QString("channel %1, level 1: %2").arg(channel).arg(difference)));
  }
  rig.click(main.ChannelImages[13]);
  QCOMPARE(main.ChannelLabels[13]->tag, 0);
  const QString difference =
      FirstDifference(Grab(main.ChannelImages[13]), pictures[0], kUncoveredRows);
  QVERIFY2(difference.isEmpty(), qPrintable("level 0: " + difference));
  // With its label out of the way, all of the picture shows.
  main.ChannelLabels[13]->setVisible(false);
  QVERIFY(!main.ChannelLabels[13]->visible());
  const QString whole = FirstDifference(Grab(main.ChannelImages[13]), pictures[0]);
  QVERIFY2(whole.isEmpty(), qPrintable("level 0, label hidden: " + whole));
  main.ChannelLabels[13]->setVisible(true);
  QVERIFY(FirstDifference(Grab(main.ChannelImages[13]), pictures[0]) != QString());
}

void StartupTest::failedStartUp() {
  Rig rig{board::MemoryRegistryStore{}};
  console::TMainForm& main = rig.main();
  const std::vector<ErrorBox> boxes = Session().errorBoxes.take();
  QCOMPARE(boxes.size(), std::size_t{1});
  QCOMPARE(boxes[0].windowTitle, QString("KARVEN"));
  QCOMPARE(boxes[0].text, QString("PCI-DIO24D/H not found."));
  QCOMPARE(boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(boxes[0].buttonCount, 1);
  QCOMPARE(rig.board().accessCount(), std::uint64_t{0});

  QWidget* form = rig.form();
  QVERIFY(form->isVisible());
  QCOMPARE(form->windowTitle(), QString("KARVEN"));
  QCOMPARE(form->size(), QSize(512, 256));
  QCOMPARE(rig.widget(main.DIOPanel)->geometry(), QRect(0, 28, 512, 228));
  QVERIFY(rig.widget(main.DIOPanel)->children().isEmpty());
  QCOMPARE(QAccessible::queryAccessibleInterface(rig.widget(main.DIOPanel))->childCount(), 0);
  QCOMPARE(ui::QtControlAt(*main.DIOPanel, {10, 10}), nullptr);
  QVERIFY(main.ChannelImages.empty());
  QVERIFY(!rig.widget(main.CommandEdit)->isVisible());
  QCOMPARE(QApplication::focusWidget(), nullptr);

  rig.type("1+a");
  QCOMPARE(main.CommandEdit->text(), std::string());

  // The clock buttons are plain push buttons that spring back up and reach no port.
  const QImage up = Grab(main.ClockButton0);
  rig.click(main.ClockButton0);
  QVERIFY(!main.ClockButton0->down());
  QCOMPARE(Grab(main.ClockButton0), up);
  QCOMPARE(rig.board().accessCount(), std::uint64_t{0});
  QVERIFY(Session().errorBoxes.take().empty());
}

int RunStartupTests(int argc, char** argv) {
  StartupTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace window_test

#include "startup_test.moc"
