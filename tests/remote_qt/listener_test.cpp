// The Qt listener on loopback, driven by real TCP clients in the same event loop: events come
// through dispatch, a paused connection leaves its bytes in the system, sending never waits,
// and a peer that goes away costs nothing but its own connection.
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/qt/qt_listener.h"
#include "ui/qt/qt_ui.h"

namespace {

ui::QtApplication* application = nullptr;

// Records every event; counts the events that arrived through dispatch (the after-event hook
// runs once per dispatched event).
struct Recorder : ui::ListenerEvents {
  struct Event {
    char kind;  // 'c' connected, 'r' received, 'e' ended, 'x' closed
    ui::ConnectionId id;
    std::string bytes;
  };
  std::vector<Event> events;
  std::string all;                                  // every byte received, in order
  std::size_t largest = 0;                          // the largest delivery
  std::function<void(ui::ConnectionId)> onConnect;  // what the server does on a new peer
  std::function<void(ui::ConnectionId)> onReceive;
  std::function<void(ui::ConnectionId)> onEnd;

  void connected(ui::ConnectionId id) override {
    events.push_back({'c', id, {}});
    if (onConnect) onConnect(id);
  }
  void received(ui::ConnectionId id, std::string_view bytes) override {
    events.push_back({'r', id, std::string(bytes)});
    all += bytes;
    largest = std::max(largest, bytes.size());
    if (onReceive) onReceive(id);
  }
  void ended(ui::ConnectionId id) override {
    events.push_back({'e', id, {}});
    if (onEnd) onEnd(id);
  }
  void closed(ui::ConnectionId id) override { events.push_back({'x', id, {}}); }
  int count(char kind) const {
    int n = 0;
    for (const Event& e : events) n += e.kind == kind;
    return n;
  }
  ui::ConnectionId last() const { return events.empty() ? 0 : events.back().id; }
};

quint16 PortOf(const ui::Listener& listener) {
  const std::string address = listener.address();
  return static_cast<quint16>(std::stoi(address.substr(address.rfind(':') + 1)));
}

std::string ListenFailure(const std::string& host, std::uint16_t port) {
  Recorder recorder;
  try {
    application->listen(host, port, recorder);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "listened";
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

}  // namespace

class ListenerTest : public QObject {
  Q_OBJECT

 private:
  Recorder recorder;
  std::unique_ptr<ui::Listener> listener;
  int dispatched = 0;

  void start(const std::string& host = "127.0.0.1") {
    listener = application->listen(host, 0, recorder);
  }
  std::unique_ptr<QTcpSocket> client(const QString& host = "127.0.0.1") {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, PortOf(*listener));
    return socket;
  }

 private slots:
  void init() {
    recorder = Recorder();
    dispatched = 0;
    application->setAfterEvent([this] { ++dispatched; });
  }
  void cleanup() {
    listener.reset();
    application->setAfterEvent(nullptr);
  }

  void addressNamesTheChosenPort() {
    start();
    const std::string address = listener->address();
    QVERIFY2(address.rfind("127.0.0.1:", 0) == 0, address.c_str());
    QVERIFY(PortOf(*listener) != 0);
  }

  void ipv6AddressGoesInBrackets() {
    try {
      start("::1");
    } catch (const std::exception& e) {
      QSKIP(e.what());
    }
    const std::string address = listener->address();
    QVERIFY2(address.rfind("[::1]:", 0) == 0, address.c_str());
    auto peer = client("::1");
    QTRY_COMPARE(recorder.count('c'), 1);
  }

  void failureNamesAddressAndReason_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in use") << "127.0.0.1"
                            << "Port %1 on 127.0.0.1 is in use";
    // Binding sends nothing; the address only has to be foreign to this machine.
    QTest::newRow("not here") << "192.0.2.1"
                              << "Port %1 on 192.0.2.1 cannot be taken: 192.0.2.1 is not an "
                                 "address of this machine";
    QTest::newRow("no permission") << "127.0.0.1"
                                   << "Port 1 on 127.0.0.1 cannot be taken: no "
                                      "permission (ports below 1024 need it)";
  }
  void failureNamesAddressAndReason() {
    QFETCH(QString, host);
    QFETCH(QString, expected);
    start();
    const std::uint16_t taken = PortOf(*listener);
    std::uint16_t port = taken;
    if (QString(QTest::currentDataTag()) == "no permission") {
      if (geteuid() == 0) QSKIP("the super-user may take any port");
      port = 1;
    }
    const std::string text = ListenFailure(host.toStdString(), port);
    QCOMPARE(QString::fromStdString(text), expected.arg(taken));
    QCOMPARE(QString::fromStdString(ui::ErrorBoxText(text)).back(), QChar('.'));
  }

  void eventsArriveInOrderThroughDispatch() {
    start();
    recorder.onReceive = [&](ui::ConnectionId id) { listener->send(id, "ok\n"); };
    auto peer = client();
    QTRY_COMPARE(recorder.count('c'), 1);
    peer->write("*IDN?\n");
    QTRY_COMPARE(recorder.all, std::string("*IDN?\n"));
    QByteArray answer;
    QTRY_COMPARE(answer += peer->readAll(), QByteArray("ok\n"));
    peer->disconnectFromHost();
    QTRY_COMPARE(recorder.count('e'), 1);
    QCOMPARE(recorder.events.front().kind, 'c');
    QCOMPARE(recorder.events.back().kind, 'e');
    QCOMPARE(dispatched, static_cast<int>(recorder.events.size()));
  }

  void connectionsHaveDistinctIds() {
    start();
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < 3; ++i) peers.push_back(client());
    QTRY_COMPARE(recorder.count('c'), 3);
    peers[1]->abort();
    QTRY_COMPARE(recorder.count('e') + recorder.count('x'), 1);
    peers.push_back(client());
    QTRY_COMPARE(recorder.count('c'), 4);
    std::vector<ui::ConnectionId> ids;
    for (const auto& e : recorder.events)
      if (e.kind == 'c') ids.push_back(e.id);
    std::sort(ids.begin(), ids.end());
    QVERIFY(std::adjacent_find(ids.begin(), ids.end()) == ids.end());
  }

  // While reading is paused the bytes stay in the system: the sender's own buffer stops
  // draining. On resume everything arrives, in order, in bounded pieces.
  void pausedConnectionSlowsTheSender() {
    start();
    recorder.onConnect = [&](ui::ConnectionId id) { listener->setReading(id, false); };
    auto peer = client();
    QTRY_COMPARE(recorder.count('c'), 1);
    const ui::ConnectionId id = recorder.last();
    const std::string sent = Pattern(64 * 1024 * 1024);
    peer->write(sent.data(), static_cast<qint64>(sent.size()));
    QTest::qWait(500);
    QCOMPARE(recorder.count('r'), 0);
    QVERIFY2(peer->bytesToWrite() > 0, "the kernel took 64 MiB for a peer that reads nothing");
    const qint64 stuck = peer->bytesToWrite();
    QTest::qWait(200);
    QCOMPARE(peer->bytesToWrite(), stuck);
    listener->setReading(id, true);
    QCOMPARE(recorder.count('r'), 0);  // not inside the caller
    QTRY_COMPARE_WITH_TIMEOUT(recorder.all.size(), sent.size(), 20000);
    QVERIFY(recorder.all == sent);
    QVERIFY(recorder.largest <= static_cast<std::size_t>(ui::QtListener::kReadBuffer));
  }

  // A handler that pauses its connection in the middle of a delivery gets nothing more until
  // it resumes.
  void pauseInsideReceivedStopsDelivery() {
    start();
    ui::ConnectionId paused = 0;
    recorder.onReceive = [&](ui::ConnectionId id) {
      listener->setReading(id, false);
      paused = id;
    };
    auto peer = client();
    peer->write("one\n");
    QTRY_COMPARE(recorder.count('r'), 1);
    peer->write("two\n");
    QTest::qWait(200);
    QCOMPARE(recorder.count('r'), 1);
    recorder.onReceive = nullptr;
    listener->setReading(paused, true);
    QTRY_COMPARE(recorder.all, std::string("one\ntwo\n"));
  }

  // The peer sends and closes while its connection is paused: its lines are still delivered,
  // and the end comes after them.
  void closeWaitsForPausedBytes() {
    start();
    recorder.onConnect = [&](ui::ConnectionId id) { listener->setReading(id, false); };
    auto peer = client();
    QTRY_COMPARE(recorder.count('c'), 1);
    peer->write("last words\n");
    peer->disconnectFromHost();
    QTest::qWait(300);
    QCOMPARE(recorder.count('e'), 0);
    listener->setReading(recorder.last(), true);
    QTRY_COMPARE(recorder.count('e'), 1);
    QCOMPARE(recorder.all, std::string("last words\n"));
    QCOMPARE(recorder.events.back().kind, 'e');
    QCOMPARE(recorder.count('x'), 0);
  }

  // A peer that closes only its sending side still gets answers sent after its end, and
  // finishing the connection closes it once they are out.
  void halfClosedPeerGetsItsAnswer() {
    start();
    recorder.onEnd = [&](ui::ConnectionId id) {
      listener->send(id, "1\n");
      listener->finish(id);
    };
    auto peer = client();
    QTRY_COMPARE(recorder.count('c'), 1);
    peer->write("*OPC?\n");
    QTRY_VERIFY(peer->bytesToWrite() == 0);
    QVERIFY(::shutdown(static_cast<int>(peer->socketDescriptor()), SHUT_WR) == 0);
    QByteArray answer;
    QTRY_COMPARE(answer += peer->readAll(), QByteArray("1\n"));
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(recorder.count('e'), 1);
    QCOMPARE(recorder.count('x'), 0);
  }

  // A send to a peer that reset fails; the close is reported as a later event of the loop,
  // never from inside the send.
  void failedSendIsReportedLater() {
    start();
    auto peer = client();
    QTRY_COMPARE(recorder.count('c'), 1);
    const ui::ConnectionId id = recorder.last();
    listener->setReading(id, false);  // so that only a send can find the reset
    const linger hard{1, 0};
    QVERIFY(::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard) == 0);
    peer->abort();
    QTest::qWait(100);
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 64 && recorder.count('x') == 0; ++i) {
      const std::size_t before = recorder.events.size();
      listener->send(id, block);
      QCOMPARE(recorder.events.size(), before);
      QTest::qWait(5);
    }
    QTRY_COMPARE(recorder.count('x'), 1);
    listener->send(id, block);  // gone: nothing happens
    QCOMPARE(listener->unsent(id), std::size_t{0});
  }

  void sendNeverWaitsAndUnsentCounts() {
    start();
    auto peer = client();
    peer->setReadBufferSize(16);  // so that the peer takes nothing from the system
    QTRY_COMPARE(recorder.count('c'), 1);
    const ui::ConnectionId id = recorder.last();
    const std::string block(1024 * 1024, 'x');
    QElapsedTimer clock;
    clock.start();
    // More than loopback's socket buffers on both sides can take (tens of MiB with tuning).
    constexpr int kBlocks = 48;
    for (int i = 0; i < kBlocks; ++i) listener->send(id, block);
    QVERIFY2(clock.elapsed() < 2000, "sending waited for the peer");
    QTest::qWait(300);
    const std::size_t unsent = listener->unsent(id);
    QVERIFY(unsent > 0);
    QVERIFY(unsent <= kBlocks * block.size());
    QCOMPARE(listener->unsent(id + 1000), std::size_t{0});
    listener->send(id + 1000, "nobody");  // a connection that is not there: nothing happens
  }

  void closeEndsTheConnectionWithoutEvent() {
    start();
    recorder.onConnect = [&](ui::ConnectionId id) {
      if (id > 1) listener->close(id);  // the server turning a peer away at once
    };
    auto first = client();
    QTRY_COMPARE(recorder.count('c'), 1);
    auto second = client();
    QTRY_COMPARE(recorder.count('c'), 2);
    QTRY_COMPARE(second->state(), QAbstractSocket::UnconnectedState);
    first->write("still here\n");
    QTRY_COMPARE(recorder.all, std::string("still here\n"));
    QCOMPARE(recorder.count('x'), 0);
  }

  // A handler that closes its own connection while its bytes are delivered.
  void closeInsideReceived() {
    start();
    recorder.onReceive = [&](ui::ConnectionId id) { listener->close(id); };
    auto peer = client();
    peer->write("bye\n");
    QTRY_COMPARE(recorder.count('r'), 1);
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(100);
    QCOMPARE(recorder.count('x'), 0);
  }

  void resetMidLineCostsOnlyThatPeer() {
    start();
    auto quitter = client();
    auto stayer = client();
    QTRY_COMPARE(recorder.count('c'), 2);
    quitter->write(QByteArray("CHAN 0,(@1\0\xff", 12));
    QTRY_COMPARE(recorder.count('r'), 1);
    const linger hard{1, 0};
    QVERIFY(::setsockopt(static_cast<int>(quitter->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                         &hard, sizeof hard) == 0);
    quitter->abort();  // a reset
    QTRY_COMPARE(recorder.count('x'), 1);
    stayer->write("*IDN?\n");
    QTRY_VERIFY(recorder.all.size() == 12 + 6);
  }

  void destructionEndsEveryConnectionSilently() {
    start();
    auto peer = client();
    QTRY_COMPARE(recorder.count('c'), 1);
    const std::size_t before = recorder.events.size();
    listener.reset();
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(100);
    QCOMPARE(recorder.events.size(), before);
  }

  void postedTasksRunLaterInOrderThroughDispatch() {
    std::string order;
    application->post([&] { order += 'a'; });
    application->post([&] {
      order += 'b';
      application->post([&] { order += 'd'; });
    });
    application->post([&] { order += 'c'; });
    QCOMPARE(order, std::string());
    QTRY_COMPARE(order, std::string("abcd"));
    QCOMPARE(dispatched, 4);
  }

  // A timer's task runs no sooner than asked, through dispatch; earlier ones first.
  void timedTasksRunAfterTheirDelay() {
    std::string order;
    QElapsedTimer clock;
    clock.start();
    qint64 late = -1;
    qint64 early = -1;
    application->postAfter(60, [&] {
      order += 'b';
      late = clock.elapsed();
    });
    application->postAfter(20, [&] {
      order += 'a';
      early = clock.elapsed();
    });
    application->postAfter(0, [&] { order += '0'; });
    QCOMPARE(order, std::string());  // never inside the call
    QTRY_COMPARE(order, std::string("0ab"));
    QVERIFY2(early >= 20, std::to_string(early).c_str());
    QVERIFY2(late >= 60, std::to_string(late).c_str());
    QCOMPARE(dispatched, 3);
  }
};

int main(int argc, char** argv) {
  ui::QtApplication qt("karven-listener-test");
  application = &qt;
  ListenerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "listener_test.moc"
