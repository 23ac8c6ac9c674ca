// The "Simulated board" window beside a KARVEN window on the simulated board, driven with real
// mouse and key events on Qt's offscreen platform: what it shows of the board after each
// command, how it marks a channel that KARVEN shows otherwise, its access list, and that it
// leaves the keyboard to KARVEN's command box.
#include "app/board_view/board_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "app/board_view/access_list.h"
#include "app/board_view/channel_grid.h"
#include "board/ports.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "ui/qt/qt_ui.h"

Q_DECLARE_METATYPE(board_view::Row)

namespace {

using board::sim::Access;
using board_view::Row;

constexpr std::uint32_t kPortA = board::sim::kSimBoardBase + board::I8255_DATA_A_REG;
constexpr std::uint32_t kPortB = board::sim::kSimBoardBase + board::I8255_DATA_B_REG;
constexpr std::uint32_t kPortC = board::sim::kSimBoardBase + board::I8255_DATA_C_REG;

ui::QtApplication* application = nullptr;

// Stands between KARVEN and the simulated board; a test turns a fault on once start-up is done.
class FaultyPorts final : public board::PortBackend {
 public:
  enum class Fault { None, ReadBackNeverMatches, DropStrobe };

  explicit FaultyPorts(board::sim::SimBoard& board) : board_(board) {}

  void write(std::uint32_t port, std::uint8_t value) override {
    if (fault == Fault::DropStrobe && port == kPortC) return;
    board_.write(port, value);
  }
  std::uint16_t read(std::uint32_t port) override {
    const std::uint16_t value = board_.read(port);
    return fault == Fault::ReadBackNeverMatches && port == kPortA ? value ^ 0x01 : value;
  }

  Fault fault = Fault::None;

 private:
  board::sim::SimBoard& board_;
};

// Closes every modal message box with its OK button and counts them.
class ErrorBoxWatcher {
 public:
  ErrorBoxWatcher() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      ++seen;
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    timer_.start();
  }
  int seen = 0;

 private:
  QTimer timer_;
};

// KARVEN on the simulated board with the board view beside it, placed as karven-sim places them.
class Rig {
 public:
  explicit Rig(board::MemoryRegistryStore registry = board::sim::SimRegistry(),
               std::size_t logCapacity = board::sim::SimBoard::kDefaultLogCapacity)
      : registry_(std::move(registry)),
        board(board::sim::kSimBoardBase, logCapacity),
        ports(board),
        main(*application, registry_, ports),
        view(*application, board, main) {
    application->showMainForm(main.form());
    view.showBeside(*form());
    form()->activateWindow();
    if (!QTest::qWaitForWindowActive(form())) qWarning("the KARVEN window did not become active");
    seenRows_ = view.model().rows().size();
  }

  QWidget* form() { return ui::QtWidget(main.form()); }
  QWidget* commandBox() { return ui::QtWidget(*main.CommandEdit); }

  // A left click at the centre of the channel's indicator, delivered to KARVEN's window.
  void click(int channel) {
    const ui::QtPlace indicator = ui::QtPlaceOf(*main.ChannelImages[channel]);
    QTest::mouseClick(form()->windowHandle(), Qt::LeftButton, {},
                      indicator.widget->mapTo(form(), indicator.rect.center()));
  }
  // Keys typed at KARVEN's window; they go wherever its focus is.
  void type(const char* keys) {
    for (; *keys != '\0'; ++keys) QTest::keyClick(form()->windowHandle(), *keys);
  }

  // The view's rows added since the last call.
  std::vector<Row> newRows() {
    const board_view::RowRing& rows = view.model().rows();
    std::vector<Row> fresh(rows.begin() + static_cast<std::ptrdiff_t>(seenRows_), rows.end());
    seenRows_ = rows.size();
    return fresh;
  }
  // The last count lines of the view's list.
  QStringList lastListLines(qsizetype count) const {
    const QStringList lines = view.accessList().text().split('\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
  }

 private:
  board::MemoryRegistryStore registry_;

 public:
  board::sim::SimBoard board;
  FaultyPorts ports;
  console::TMainForm main;
  board_view::BoardView view;

 private:
  std::size_t seenRows_ = 0;
};

QString Describe(const Access& access) {
  QString text = QString("%1 %2 %3")
                     .arg(access.write ? 'W' : 'R')
                     .arg(access.port, 4, 16, QChar('0'))
                     .arg(access.value, 2, 16, QChar('0'));
  if (access.latched != 0) text += QString(" latched %1").arg(access.latched, 0, 16);
  return text;
}

QStringList Describe(const std::vector<Row>& rows) {
  QStringList texts;
  for (const Row& row : rows)
    texts << (row.missed != 0 ? QString("gap %1").arg(row.missed) : Describe(row.access));
  return texts;
}

// The nine accesses of a bank write: the data byte on port A, its read-back, the six port C
// writes of the strobe with the latch on the third, port A back to idle.
QStringList BankWrite(std::uint8_t data, const std::vector<std::uint8_t>& strobe, int bank) {
  QStringList texts{Describe({true, kPortA, data, 0}), Describe({false, kPortA, data, 0})};
  for (std::size_t i = 0; i < strobe.size(); ++i)
    texts << Describe({true, kPortC, strobe[i], i == 2 ? 1u << bank : 0u});
  texts << Describe({true, kPortA, 0xFF, 0});
  return texts;
}

QRgb GridPixel(board_view::ChannelGrid& grid, QPoint at) {
  return grid.grab().toImage().pixel(at) | 0xFF000000u;
}

// The left edge of a channel's cell, half way down, where a differing channel has its frame.
QPoint FrameSpot(const board_view::ChannelGrid& grid, int channel) {
  const QRect cell = grid.cellRect(channel);
  return {cell.left() + 1, cell.center().y()};
}

}  // namespace

class BoardViewTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheBoardAfterStartUp();
  void commandShowsItsBankWrite_data();
  void commandShowsItsBankWrite();
  void readBackThatNeverMatchesLatchesNothing();
  void channelThatDiffersIsMarked();
  void failedStartUpComparesNothing();
  void pauseHoldsTheListAndClearEmptiesIt();
  void listFollowsTheBoardsLog_data();
  void listFollowsTheBoardsLog();
  void rowText_data();
  void rowText();
  void placeBeside_data();
  void placeBeside();
  void placeBesideNeverCoversKarven();
  void channelNumbersNeverOverlap();
  void leavesTheKeyboardToKarven();
  void onlyKarvensWindowEndsTheProgram();

 private:
  ErrorBoxWatcher errorBoxes_;
};

void BoardViewTest::showsTheBoardAfterStartUp() {
  Rig rig;
  const board_view::BoardModel& model = rig.view.model();
  QCOMPARE(rig.view.windowTitle(), QString("Simulated board"));
  for (int channel = 0; channel < board::kChannelCount; ++channel) {
    QVERIFY2(model.output(channel), qPrintable(QString("channel %1").arg(channel)));
    QCOMPARE(model.shownLevel(channel), 1);
  }
  QCOMPARE(rig.view.differText(), QString("0 differ"));
  for (int line = 0; line < board::kClockLineCount; ++line) QVERIFY(model.clockLine(line));
  QCOMPARE(rig.view.clockText(2), QString("C high"));
  QCOMPARE(rig.view.portAText(), QString("0xFF  11111111"));
  QCOMPARE(rig.view.portCText(), QString("0x70  01110000"));

  // Every start-up access is listed, from the mode word on, with each bank latched once.
  const board_view::RowRing& rows = model.rows();
  QCOMPARE(rows.size(), static_cast<std::size_t>(rig.board.accessCount()));
  QCOMPARE(Describe(rows.front().access), Describe({true, board::sim::kSimBoardBase + 3, 0x82, 0}));
  std::vector<int> latched;
  for (const Row& row : rows)
    for (int bank = 0; bank < 24; ++bank)
      if (row.access.latched & (1u << bank)) latched.push_back(bank);
  std::vector<int> banks(24);
  std::iota(banks.begin(), banks.end(), 0);
  QCOMPARE(latched, banks);
  QCOMPARE(rig.view.accessList().rowCount(), rows.size());
}

void BoardViewTest::commandShowsItsBankWrite_data() {
  QTest::addColumn<bool>("byMouse");
  QTest::addColumn<int>("channel");
  QTest::addColumn<QStringList>("accesses");
  const std::vector<std::uint8_t> bank1{0x70, 0x60, 0x62, 0x60, 0x70, 0x70};
  const std::vector<std::uint8_t> bank18{0xF0, 0xD0, 0xD4, 0xD0, 0xF0, 0x70};
  QTest::newRow("click on indicator 13") << true << 13 << BankWrite(0xDF, bank1, 1);
  QTest::newRow("13- in the command box") << false << 13 << BankWrite(0xDF, bank1, 1);
  QTest::newRow("click on indicator 150, upper half") << true << 150 << BankWrite(0xBF, bank18, 18);
}

void BoardViewTest::commandShowsItsBankWrite() {
  QFETCH(bool, byMouse);
  QFETCH(int, channel);
  QFETCH(QStringList, accesses);
  Rig rig;
  if (byMouse)
    rig.click(channel);
  else
    rig.type("13-");

  const board_view::BoardModel& model = rig.view.model();
  QVERIFY(!model.output(channel));
  QCOMPARE(model.shownLevel(channel), 0);
  QVERIFY(model.output(channel - 1));
  QCOMPARE(model.differCount(), 0);
  const std::vector<Row> rows = rig.newRows();
  QCOMPARE(Describe(rows), accesses);
  QStringList texts;
  for (const Row& row : rows)
    texts << QString::fromStdString(board_view::RowText(row, rig.board.base()));
  QCOMPARE(rig.lastListLines(texts.size()), texts);
  // A screen reader reads the same newest rows from the list's description, by the next frame.
  QTRY_COMPARE(rig.view.accessList().accessibleDescription(), texts.join('\n'));
  QCOMPARE(QApplication::focusWidget(), rig.commandBox());
}

void BoardViewTest::readBackThatNeverMatchesLatchesNothing() {
  Rig rig;
  rig.ports.fault = FaultyPorts::Fault::ReadBackNeverMatches;
  const int boxesBefore = errorBoxes_.seen;
  rig.type("13-");
  QCOMPARE(errorBoxes_.seen, boxesBefore + 1);

  const board_view::BoardModel& model = rig.view.model();
  QVERIFY(model.output(13));
  QCOMPARE(model.shownLevel(13), 1);
  QCOMPARE(model.differCount(), 0);
  const std::vector<Row> rows = rig.newRows();
  QCOMPARE(rows.size(), static_cast<std::size_t>(console::kReadBackLimit + 2));
  QCOMPARE(Describe(rows.front().access), Describe({true, kPortA, 0xDF, 0}));
  QCOMPARE(Describe(rows.back().access), Describe({true, kPortA, 0xFF, 0}));
  for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
    QVERIFY(!rows[i].access.write);
    QCOMPARE(rows[i].access.port, kPortA);
  }
  for (const QString& line : rig.lastListLines(static_cast<qsizetype>(rows.size())))
    QVERIFY2(!line.contains("latched"), qPrintable(line));
}

void BoardViewTest::channelThatDiffersIsMarked() {
  Rig rig;
  board_view::ChannelGrid& grid = rig.view.grid();
  const QRgb frame = board_view::ChannelGrid::kDifferFrame;
  QVERIFY(GridPixel(grid, FrameSpot(grid, 13)) != frame);
  // Channel 8c + r sits in column c, row r, as in KARVEN's grid.
  const QRect first = grid.cellRect(0);
  QCOMPARE(grid.cellRect(13).topLeft(),
           first.topLeft() + QPoint(first.width(), 5 * first.height()));

  rig.ports.fault = FaultyPorts::Fault::DropStrobe;
  rig.type("13-");
  const board_view::BoardModel& model = rig.view.model();
  QVERIFY(model.output(13));
  QCOMPARE(model.shownLevel(13), 0);
  QVERIFY(model.differs(13));
  QCOMPARE(model.differCount(), 1);
  QCOMPARE(rig.view.differText(), QString("1 differ"));
  QCOMPARE(GridPixel(grid, FrameSpot(grid, 13)), frame);
  QVERIFY(GridPixel(grid, FrameSpot(grid, 12)) != frame);
  QVERIFY(GridPixel(grid, FrameSpot(grid, 21)) != frame);

  // Once the bank is latched again the mark goes.
  rig.ports.fault = FaultyPorts::Fault::None;
  rig.type("+");
  QCOMPARE(model.differCount(), 0);
  QCOMPARE(rig.view.differText(), QString("0 differ"));
  QVERIFY(GridPixel(grid, FrameSpot(grid, 13)) != frame);
}

void BoardViewTest::failedStartUpComparesNothing() {
  const int boxesBefore = errorBoxes_.seen;
  Rig rig{board::MemoryRegistryStore()};  // no board record: start-up stops at discovery
  QCOMPARE(errorBoxes_.seen, boxesBefore + 1);
  // The board was never programmed, so its outputs are 0; KARVEN shows no grid to compare.
  QVERIFY(!rig.view.model().output(13));
  QCOMPARE(rig.view.model().shownLevel(13), -1);
  QCOMPARE(rig.view.model().differCount(), 0);
  QCOMPARE(rig.view.differText(), QString("KARVEN shows no channels"));
  QVERIFY(rig.view.model().rows().empty());
}

void BoardViewTest::pauseHoldsTheListAndClearEmptiesIt() {
  Rig rig;
  const board_view::BoardModel& model = rig.view.model();
  QTest::mouseClick(&rig.view.pauseButton(), Qt::LeftButton);
  QVERIFY(model.paused());
  const QString shown = rig.view.accessList().text();
  const QString described = rig.view.accessList().accessibleDescription();
  QVERIFY(!described.isEmpty());
  rig.click(13);
  QVERIFY(!model.output(13));  // the grid still follows
  QVERIFY(rig.newRows().empty());
  QTest::qWait(40);  // a frame or two
  QCOMPARE(rig.view.accessList().text(), shown);
  QCOMPARE(rig.view.accessList().accessibleDescription(), described);

  QTest::mouseClick(&rig.view.pauseButton(), Qt::LeftButton);
  QVERIFY(!model.paused());
  QCOMPARE(rig.newRows().size(), std::size_t{9});  // held back while paused, listed on resume

  QTest::mouseClick(&rig.view.clearButton(), Qt::LeftButton);
  QVERIFY(model.rows().empty());
  QCOMPARE(rig.view.accessList().text(), QString());
  QCOMPARE(rig.view.accessList().accessibleDescription(), QString());
  rig.type("13+");
  QCOMPARE(model.rows().size(), std::size_t{9});
  QCOMPARE(Describe(model.rows().front().access), Describe({true, kPortA, 0xFF, 0}));
  QCOMPARE(rig.view.accessList().rowCount(), std::size_t{9});
  QCOMPARE(QApplication::focusWidget(), rig.commandBox());
}

// Accesses made straight on the board, then one refresh, as after a command of many accesses.
void BoardViewTest::listFollowsTheBoardsLog_data() {
  QTest::addColumn<int>("logCapacity");
  QTest::addColumn<bool>("clearLog");
  QTest::addColumn<int>("accesses");
  QTest::addColumn<int>("rows");        // the list's size afterwards
  QTest::addColumn<quint64>("missed");  // a gap row before the new accesses, 0 for none
  QTest::newRow("the list keeps the newest 2000") << 4096 << false << 2500 << 2000 << quint64{0};
  QTest::newRow("accesses the log lost are a gap") << 16 << false << 100 << -1 << quint64{84};
  QTest::newRow("the board's log cleared") << 4096 << true << 5 << -1 << quint64{0};
}

void BoardViewTest::listFollowsTheBoardsLog() {
  QFETCH(int, logCapacity);
  QFETCH(bool, clearLog);
  QFETCH(int, accesses);
  QFETCH(int, rows);
  QFETCH(quint64, missed);
  Rig rig(board::sim::SimRegistry(), static_cast<std::size_t>(logCapacity));
  const std::size_t before = rig.view.model().rows().size();
  if (clearLog) rig.board.clearAccesses();
  for (int i = 0; i < accesses; ++i) rig.board.write(kPortB, static_cast<std::uint8_t>(i));
  rig.view.refresh();

  const board_view::RowRing& list = rig.view.model().rows();
  if (rows >= 0) QCOMPARE(list.size(), static_cast<std::size_t>(rows));
  if (rows < 0)
    QCOMPARE(list.size(), before + (missed != 0 ? 1 : 0) + std::min(accesses, logCapacity));
  QCOMPARE(rig.view.accessList().rowCount(), list.size());
  QCOMPARE(list.back().number, rig.board.accessCount() - 1);
  QCOMPARE(Describe(list.back().access),
           Describe({true, kPortB, static_cast<std::uint16_t>((accesses - 1) & 0xFF), 0}));
  const std::size_t newest = static_cast<std::size_t>(std::min(accesses, logCapacity));
  // Where the list is capped, the rows before the newest accesses are gone.
  if (list.size() > newest) {
    const Row& beforeNewest = list[list.size() - newest - 1];
    if (missed != 0) {
      QCOMPARE(beforeNewest.missed, std::uint64_t{missed});
      QCOMPARE(beforeNewest.number, rig.board.accessCount() - newest - missed);
    } else {
      QCOMPARE(beforeNewest.missed, std::uint64_t{0});
    }
  }
  if (clearLog && list.size() >= newest)
    QCOMPARE(list[list.size() - newest].number, std::uint64_t{0});
}

void BoardViewTest::rowText_data() {
  QTest::addColumn<Row>("row");
  QTest::addColumn<QString>("text");
  QTest::newRow("read of port A") << Row{7, {false, kPortA, 0xDF, 0}, 0}
                                  << "      7  R  0xE000 A       0xDF";
  QTest::newRow("write that latched one bank") << Row{227, {true, kPortC, 0x62, 1u << 1}, 0}
                                               << "    227  W  0xE002 C       0x62  latched bank 1";
  QTest::newRow("write that latched two banks")
      << Row{3, {true, kPortC, 0x63, 0x3}, 0}
      << "      3  W  0xE002 C       0x63  latched banks 0, 1";
  QTest::newRow("timer control word")
      << Row{220, {true, board::sim::kSimBoardBase + 0x17, 0xB2, 0}, 0}
      << "    220  W  0xE017 T1 ctrl 0xB2";
  QTest::newRow("read beyond the board, 16 bits")
      << Row{9, {false, 0x1234, 0x1FF, 0}, 0} << "      9  R  0x1234         0x01FF";
  QTest::newRow("gap") << Row{40, {}, 84}
                       << "     40  ... 84 accesses no longer in the board's log";
}

void BoardViewTest::rowText() {
  QFETCH(Row, row);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(board_view::RowText(row, board::sim::kSimBoardBase)), text);
}

void BoardViewTest::placeBeside_data() {
  QTest::addColumn<QRect>("mainFrame");
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QRect>("placed");
  const QRect wide(0, 0, 1920, 1080);
  const QRect square(0, 0, 1280, 1024);
  QTest::newRow("room to the right")
      << QRect(600, 400, 720, 300) << wide << QRect(1328, 400, 500, 600);
  QTest::newRow("right, narrowed to fit")
      << QRect(600, 400, 720, 300) << QRect(0, 0, 1780, 1080) << QRect(1328, 400, 452, 600);
  QTest::newRow("KARVEN centred on 1280 x 1024: below, shortened")
      << QRect(280, 372, 720, 280) << square << QRect(280, 660, 500, 364);
  QTest::newRow("below") << QRect(280, 100, 720, 300) << square << QRect(280, 408, 500, 600);
  QTest::newRow("left") << QRect(700, 300, 500, 500) << square << QRect(192, 300, 500, 600);
  QTest::newRow("above") << QRect(300, 600, 700, 424) << square << QRect(300, 0, 500, 592);
  QTest::newRow("no side holds the minimum: shrunk")
      << QRect(200, 200, 600, 300) << QRect(0, 0, 1000, 700) << QRect(808, 100, 192, 600);
  QTest::newRow("no room at all") << square << square << QRect();
  QTest::newRow("screen not at the origin")
      << QRect(2520, 400, 720, 300) << QRect(1920, 0, 1920, 1080) << QRect(3248, 400, 500, 600);
}

void BoardViewTest::placeBeside() {
  QFETCH(QRect, mainFrame);
  QFETCH(QRect, screen);
  QFETCH(QRect, placed);
  QCOMPARE(board_view::PlaceBeside(mainFrame, QSize(500, 600), QSize(400, 300), screen), placed);
}

// Wherever KARVEN's window stands on the two screens, the board view keeps off it and on the
// screen.
void BoardViewTest::placeBesideNeverCoversKarven() {
  for (const QRect screen : {QRect(0, 0, 1280, 1024), QRect(0, 0, 1920, 1080)}) {
    for (int x = 0; x + 720 <= screen.width(); x += 37) {
      for (int y = 0; y + 300 <= screen.height(); y += 29) {
        const QRect main(x, y, 720, 300);
        const QRect placed =
            board_view::PlaceBeside(main, QSize(500, 620), QSize(400, 300), screen);
        const QString where = QString("KARVEN at %1, %2 on %3 x %4")
                                  .arg(x)
                                  .arg(y)
                                  .arg(screen.width())
                                  .arg(screen.height());
        QVERIFY2(!placed.isEmpty(), qPrintable(where));
        QVERIFY2(!placed.intersects(main), qPrintable(where));
        QVERIFY2(screen.contains(placed), qPrintable(where));
      }
    }
  }
}

// At every width the view can take, no two channel numbers touch, each lies in its row of the
// grid, and each numbered column holds all its eight numbers; at the full pitch every column is
// numbered. Squeezed below its minimum height the grid shows no numbers rather than crowd them.
void BoardViewTest::channelNumbersNeverOverlap() {
  Rig rig;
  board_view::ChannelGrid& grid = rig.view.grid();
  for (int width = grid.minimumSizeHint().width(); width <= 800; width += 7) {
    for (const int height : {100, grid.minimumSizeHint().height(), grid.sizeHint().height()}) {
      grid.resize(width, height);
      const QString size = QString("grid %1 x %2").arg(width).arg(height);
      std::vector<QRect> shown;
      int numberedColumns = 0;
      for (int column = 0; column < board_view::ChannelGrid::kColumns; ++column) {
        int numbers = 0;
        for (int row = 0; row < board_view::ChannelGrid::kRows; ++row) {
          const QRect number = grid.numberRect(column * 8 + row);
          if (number.isEmpty()) continue;
          ++numbers;
          QVERIFY2(grid.rect().contains(number), qPrintable(size));
          const QRect cell = grid.cellRect(column * 8 + row);
          QVERIFY2(number.top() >= cell.top() && number.bottom() <= cell.bottom(),
                   qPrintable(size));
          for (const QRect& other : shown)
            QVERIFY2(!number.adjusted(-1, 0, 1, 0).intersects(other),
                     qPrintable(QString("%1: channel %2").arg(size).arg(column * 8 + row)));
          shown.push_back(number);
        }
        QVERIFY2(numbers == 0 || numbers == 8, qPrintable(size));
        if (numbers != 0) ++numberedColumns;
      }
      if (height >= grid.minimumSizeHint().height())
        QVERIFY2(numberedColumns >= 6, qPrintable(size));
      if (width >= board_view::ChannelGrid::kColumns * board_view::ChannelGrid::kPitchX &&
          height >= grid.minimumSizeHint().height())
        QCOMPARE(numberedColumns, board_view::ChannelGrid::kColumns);
    }
  }
}

void BoardViewTest::leavesTheKeyboardToKarven() {
  Rig rig;
  QVERIFY(rig.view.isVisible());
  QVERIFY(rig.view.windowFlags() & Qt::WindowDoesNotAcceptFocus);
  QVERIFY(rig.view.testAttribute(Qt::WA_ShowWithoutActivating));
  QCOMPARE(rig.view.focusPolicy(), Qt::NoFocus);
  for (QWidget* child : rig.view.findChildren<QWidget*>())
    QVERIFY2(child->focusPolicy() == Qt::NoFocus, child->metaObject()->className());
  QCOMPARE(QApplication::activeWindow(), rig.form());
  QCOMPARE(QApplication::focusWidget(), rig.commandBox());

  // A click anywhere on the board view leaves the focus where it is.
  QTest::mouseClick(rig.view.windowHandle(), Qt::LeftButton, {},
                    rig.view.accessList().mapTo(&rig.view, QPoint(20, 20)));
  QTest::mouseClick(&rig.view.clearButton(), Qt::LeftButton);
  QCOMPARE(QApplication::focusWidget(), rig.commandBox());
  rig.type("13-");
  QVERIFY(!rig.view.model().output(13));
}

// The message loop runs until the first window that ends the program closes, or until the
// timeout, which ends it with code 7.
int RunUntilClosed(QWidget& window) {
  QTimer timeout;
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, [] { QApplication::exit(7); });
  timeout.start(300);
  QTimer::singleShot(0, &window, [&window] { window.close(); });
  return QApplication::exec();
}

void BoardViewTest::onlyKarvensWindowEndsTheProgram() {
  Rig rig;
  // Closing the board view minimises it: it stays one click away.
  QCOMPARE(RunUntilClosed(rig.view), 7);
  QVERIFY(rig.view.isMinimized());
  QVERIFY(rig.form()->isVisible());

  rig.view.showNormal();
  QVERIFY(!rig.view.isMinimized());

  // Closing KARVEN's window ends the program, and the board view closes with it.
  QCOMPARE(RunUntilClosed(*rig.form()), 0);
  QVERIFY(!rig.view.isVisible());
  QVERIFY(!rig.form()->isVisible());
}

int main(int argc, char** argv) {
  ui::QtApplication qtApplication;
  qtApplication.setTitle("KARVEN");
  application = &qtApplication;
  BoardViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "board_view_test.moc"
