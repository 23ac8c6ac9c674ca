// KARVEN's window on Qt's offscreen platform with remote control, and clients on loopback that
// ask one query at a time: on an idle loop a query is answered inside the one turn of Qt's loop
// that delivered it, and within one turn of the loop only one delivery is served so; the next
// waits for a posted turn, after the operator's input.
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <string>

#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "tests/remote_qt/loopback_client.h"
#include "transports/raw/server.h"
#include "ui/qt/qt_ui.h"

namespace {

ui::QtApplication* application = nullptr;

const std::string kIdn = "KARVEN,PCI-DIO24D/H,SIM,1.1.0\n";

// What waits to be read on the socket now, without waiting.
std::string Waiting(int fd) {
  char buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// One turn of Qt's loop, with whatever waits now.
void OneTurn() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

class OneEventTest : public QObject {
  Q_OBJECT

  // A started window with a server; the client's socket, its first answer already read.
  struct Bench {
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board{board::sim::kSimBoardBase};
    console::TMainForm form{*application, registry, board};
    remote::Server server{*application, form, "SIM"};
    int port = 0;

    Bench() {
      server.listen("127.0.0.1", 0);
      const std::string address = server.address();
      port = std::stoi(address.substr(address.rfind(':') + 1));
    }
    int client() {
      const int fd = remote_test::ConnectLoopback(port, {1, 0}, {1, 0});
      if (fd < 0) return fd;
      // Taken, and its first answer read, whichever turn it came in.
      send(fd, "*OPC?\n", 6, 0);
      std::string answer;
      for (int i = 0; i < 1000 && answer.empty(); ++i) {
        QTest::qWait(1);
        answer = Waiting(fd);
      }
      return answer == "1\n" ? fd : -1;
    }
  };

 private slots:
  void takeTurnNowOncePerTurnOfTheLoop() {
    OneTurn();
    QVERIFY(application->takeTurnNow());
    QVERIFY(!application->takeTurnNow());
    OneTurn();
    QVERIFY(application->takeTurnNow());
    QVERIFY(!application->takeTurnNow());
    QTest::qWait(5);  // the loop waits and wakes again
    QVERIFY(application->takeTurnNow());
  }

  // Before, a query's answer needed three turns of the loop: the delivery's, and the two of
  // the posted turn.
  void loneQueryIsAnsweredInTheTurnThatDeliveredIt() {
    Bench bench;
    const int fd = bench.client();
    QVERIFY(fd >= 0);
    for (int i = 0; i < 20; ++i) {
      QCOMPARE(send(fd, "*IDN?\n", 6, 0), ssize_t{6});  // on loopback, waiting at once
      OneTurn();
      QCOMPARE(QString::fromStdString(Waiting(fd)), QString::fromStdString(kIdn));
    }
    close(fd);
  }

  void secondDeliveryOfATurnWaitsForAPostedTurn() {
    Bench bench;
    const int a = bench.client();
    const int b = bench.client();
    QVERIFY(a >= 0 && b >= 0);
    QCOMPARE(send(a, "*IDN?\n", 6, 0), ssize_t{6});
    QCOMPARE(send(b, "*IDN?\n", 6, 0), ssize_t{6});
    OneTurn();
    std::string first = Waiting(a);
    std::string second = Waiting(b);
    QCOMPARE(int{first.empty()} + int{second.empty()}, 1);
    for (int i = 0; i < 1000 && (first.empty() || second.empty()); ++i) {
      QTest::qWait(1);
      first += Waiting(a);
      second += Waiting(b);
    }
    QCOMPARE(QString::fromStdString(first), QString::fromStdString(kIdn));
    QCOMPARE(QString::fromStdString(second), QString::fromStdString(kIdn));
    close(a);
    close(b);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ui::QtApplication qtApplication("karven-sim");
  qtApplication.setTitle("KARVEN");
  application = &qtApplication;
  OneEventTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "one_event_test.moc"
