// karven-sim's two windows on Qt's offscreen platform while one client on loopback pipelines
// thousands of random remote commands: once the stream is served, what the screen shows (the
// pixels Qt last flushed, not a fresh rendering) is what the simulated board holds.
#include <sys/socket.h>
#include <unistd.h>

#include <QScreen>
#include <QTest>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "app/board_view/access_list.h"
#include "app/board_view/board_view.h"
#include "app/board_view/channel_grid.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "tests/remote_qt/loopback_client.h"
#include "transports/raw/server.h"
#include "ui/qt/qt_ui.h"

namespace {

ui::QtApplication* application = nullptr;

constexpr int kCommands = 10'000;
constexpr int kMaxSeconds = 60;

// Random settings of every kind that changes the board, one command a line, then "*OPC?".
std::string RandomStream(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
  std::string stream;
  for (int i = 0; i < kCommands; ++i) {
    switch (pick(8)) {
      case 0: {
        const int first = pick(board::kChannelCount);
        const int last = first + pick(board::kChannelCount - first);
        stream += "CHAN " + std::to_string(pick(2)) + ",(@" + std::to_string(first) + ":" +
                  std::to_string(last) + ")\n";
        break;
      }
      case 1:
        stream += "BANK " + std::to_string(pick(256)) + ",(@" +
                  std::to_string(pick(board::kBankCount)) + ")\n";
        break;
      case 2:
        stream += "CLOC " + std::to_string(pick(2)) + ",(@" +
                  std::to_string(pick(board::kClockLineCount)) + ")\n";
        break;
      default:
        stream += "CHAN " + std::to_string(pick(2)) + ",(@" +
                  std::to_string(pick(board::kChannelCount)) + ")\n";
    }
  }
  return stream + "*OPC?\n";
}

// Sends the stream without waiting for answers and reads until the answer of "*OPC?"; gives up
// after kMaxSeconds.
class Client {
 public:
  Client(int port, std::string stream)
      : stream_(std::move(stream)), thread_([this, port] { run(port); }) {}
  ~Client() { thread_.join(); }
  bool done() const { return done_; }
  std::string answer() const { return done_ ? answer_ : std::string(); }

 private:
  void run(int port) {
    const int fd = remote_test::ConnectLoopback(port, {1, 0}, {1, 0});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kMaxSeconds);
    std::string answer;
    if (fd >= 0) {
      std::size_t at = 0;
      while (at < stream_.size() && std::chrono::steady_clock::now() < end) {
        const ssize_t n = send(fd, stream_.data() + at, stream_.size() - at, MSG_NOSIGNAL);
        if (n > 0) at += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      }
      char bytes[64];
      while (answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
        if (n > 0) answer.append(bytes, static_cast<std::size_t>(n));
      }
      close(fd);
    }
    answer_ = answer;
    done_ = true;
  }

  std::string stream_;
  std::string answer_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Counts the paints of a widget.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
  ~PaintCount() override { widget_->removeEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }

 private:
  QWidget* widget_;
};

// What Qt last flushed of a window to the screen.
QImage OnScreen(QWidget* window) {
  return window->screen()
      ->grabWindow(window->winId())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class ScreenFollowsBoardTest : public QObject {
  Q_OBJECT

 private slots:
  void screenEqualsTheBoardAfterAStream_data() {
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 1") << quint32{1};
    QTest::newRow("seed 22") << quint32{22};
  }

  void screenEqualsTheBoardAfterAStream() {
    QFETCH(quint32, seed);
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(*application, registry, board);
    board_view::BoardView view(*application, board, form);
    application->showMainForm(form.form());
    QWidget* window = ui::QtWidget(form.form());
    view.showBeside(*window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    remote::Server server(*application, form, "SIM");
    server.listen("127.0.0.1", 0);
    const std::string address = server.address();
    const int port = std::stoi(address.substr(address.rfind(':') + 1));

    QTest::qWait(50);  // the first frames are painted
    PaintCount indicators(ui::QtPlaceOf(*form.ChannelImages[0]).widget);
    PaintCount gridPaints(&view.grid());
    const auto started = std::chrono::steady_clock::now();
    {
      Client client(port, RandomStream(seed));
      QTRY_VERIFY_WITH_TIMEOUT(client.done(), (kMaxSeconds + 5) * 1000);
      QCOMPARE(QString::fromStdString(client.answer()), QString("1\n"));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    QTest::qWait(100);  // the frame after the last command
    // Each window paints at most once a 16 ms frame, however many commands came meanwhile: the
    // count over the stream and the wait after it, with one frame to spare at either end.
    const int frames = static_cast<int>((seconds + 0.1) * 1000 / 16) + 2;
    qInfo(
        "%d commands served in %.2f s; %d paints of the indicators, %d of the board view's grid"
        " (at most %d)",
        kCommands, seconds, indicators.paints, gridPaints.paints, frames);
    QVERIFY(indicators.paints >= 1);
    QVERIFY2(indicators.paints <= frames, "the indicators painted more than once a frame");
    QVERIFY2(gridPaints.paints <= frames, "the board view painted more than once a frame");

    // KARVEN's indicators: the level 1 picture has its red plus at (9, 9), the ring its hole.
    const QImage main = OnScreen(window);
    const board_view::BoardModel& model = view.model();
    int wrong = 0;
    for (int channel = 0; channel < board::kChannelCount; ++channel) {
      const ui::QtPlace place = ui::QtPlaceOf(*form.ChannelImages[channel]);
      const QPoint spot = place.widget->mapTo(window, place.rect.topLeft() + QPoint(9, 9));
      const bool red = main.pixel(spot) == qRgb(255, 0, 0);
      if (red != board.output(channel) || model.output(channel) != board.output(channel)) {
        qWarning("channel %d: board %d, KARVEN's indicator %d, the board view %d", channel,
                 int{board.output(channel)}, int{red}, int{model.output(channel)});
        ++wrong;
      }
    }
    QCOMPARE(wrong, 0);
    QCOMPARE(model.differCount(), 0);

    // The board view's outputs, as its window shows them.
    const QImage side = OnScreen(&view);
    board_view::ChannelGrid& grid = view.grid();
    for (int channel = 0; channel < board::kChannelCount; ++channel) {
      const QPoint spot = grid.mapTo(&view, grid.markRect(grid.cellRect(channel)).center());
      const QRgb fill = side.pixel(spot) | 0xFF000000u;
      const QRgb want = board.output(channel) ? board_view::ChannelGrid::kHighFill
                                              : board_view::ChannelGrid::kLowFill;
      QVERIFY2(fill == want, qPrintable(QString("board view, channel %1").arg(channel)));
    }
    for (int line = 0; line < board::kClockLineCount; ++line) {
      QCOMPARE(view.clockText(line),
               QString("%1 %2").arg(QChar('A' + line)).arg(board.clockLine(line) ? "high" : "low"));
      QCOMPARE(form.ClockLevel(line), int{board.clockLine(line)});
    }

    // The access list: full, scrolled to the newest, and its rows on screen are the board's
    // latest accesses.
    const board_view::AccessList& list = view.accessList();
    QCOMPARE(list.rowCount(), board_view::BoardModel::kMaxRows);
    QVERIFY(list.firstShownRow() + static_cast<std::size_t>(list.rowsOnScreen()) >=
            list.rowCount());
    const std::uint64_t count = board.accessCount();
    for (std::size_t row = list.firstShownRow(); row < list.rowCount(); ++row) {
      const std::uint64_t number = count - (list.rowCount() - row);
      QCOMPARE(list.rowText(row), QString::fromStdString(board_view::RowText(
                                      {number, board.access(number), 0}, board.base())));
    }
  }
};

int main(int argc, char** argv) {
  ui::QtApplication qtApplication("karven-sim");
  qtApplication.setTitle("KARVEN");
  application = &qtApplication;
  ScreenFollowsBoardTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screen_follows_board_test.moc"
