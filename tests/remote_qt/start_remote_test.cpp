// Remote control started as the programs start it, on the Qt layer and the simulated board: a
// port in use shows the error box naming it and the program goes on; a free port listens.
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/command_line.h"
#include "app/standard_streams.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "ui/qt/qt_ui.h"

namespace {
ui::QtApplication* application = nullptr;
app::StandardStreams streams("karven-sim");

// The options of --remote=PORT.
app::Options RemoteOn(std::uint16_t port) {
  app::Options options;
  options.remote = true;
  options.port = port;
  return options;
}

int PortOf(const app::RemoteControl& control) {
  const std::string address = control.server->address();
  return std::stoi(address.substr(address.rfind(':') + 1));
}
}  // namespace

class StartRemoteTest : public QObject {
  Q_OBJECT

 private:
  // The text of the error box that opens while run does its work; the box is closed again.
  template <typename Run>
  QString errorBoxDuring(Run&& run) {
    QString text;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text = box->text();
        box->accept();
      }
    });
    poll.start();
    run();
    return text;
  }

 private slots:
  void portInUseShowsTheBoxAndGoesOn() {
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(*application, registry, board);
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    std::unique_ptr<app::RemoteControl> server;
    const QString text = errorBoxDuring([&] {
      server = app::StartRemote(*application, form, RemoteOn(taken.serverPort()), "SIM", streams);
    });
    QCOMPARE(text, QString("Port %1 on 127.0.0.1 is in use.").arg(taken.serverPort()));
    QVERIFY(server == nullptr);
    QCOMPARE(QString::fromStdString(form.form().caption()), QString("C=01110000"));
  }

  void freePortListensOnTheRealPort() {
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(*application, registry, board);
    auto server = app::StartRemote(*application, form, RemoteOn(0), "SIM", streams);
    QVERIFY(server != nullptr);
    const std::string address = server->server->address();
    QVERIFY2(address.rfind("127.0.0.1:", 0) == 0 && address != "127.0.0.1:0", address.c_str());
    QTcpSocket peer;
    peer.connectToHost("127.0.0.1", PortOf(*server));
    peer.write("*IDN?\n");
    QByteArray answer;
    QTRY_COMPARE(answer += peer.readAll(), QByteArray("KARVEN,PCI-DIO24D/H,SIM,1.1.0\n"));
  }

  // A modal error box of the operator's does not stop a script: its lines are served while
  // the box is open, and the window shows what they did.
  void linesAreServedWhileAnErrorBoxIsOpen() {
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(*application, registry, board);
    auto server = app::StartRemote(*application, form, RemoteOn(0), "SIM", streams);
    QVERIFY(server != nullptr);
    QTcpSocket peer;
    peer.connectToHost("127.0.0.1", PortOf(*server));
    QVERIFY(peer.waitForConnected(5000));

    QByteArray answer;
    bool boxSeen = false;
    int ticks = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      if (!boxSeen) {
        boxSeen = true;
        peer.write("CHAN 0,(@13);CHAN? (@13)\n");
      }
      answer += peer.readAll();
      if (answer.endsWith('\n') || ++ticks > 250) box->accept();
    });
    poll.start();
    application->dispatch([] { throw std::runtime_error("There is no channel 200"); });
    poll.stop();
    QVERIFY(boxSeen);
    QCOMPARE(answer, QByteArray("0\n"));
    QCOMPARE(form.ChannelLabels[13]->tag, 0);
    QCOMPARE(board.output(13), false);
  }

  void withoutRemoteNothingListens() {
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(*application, registry, board);
    QVERIFY(app::StartRemote(*application, form, app::Options(), "SIM", streams) == nullptr);
  }
};

int main(int argc, char** argv) {
  ui::QtApplication qt("karven-start-remote-test");
  qt.setTitle("KARVEN");
  application = &qt;
  StartRemoteTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "start_remote_test.moc"
