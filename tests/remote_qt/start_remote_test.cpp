// Remote control started as the programs start it, on the Qt layer and the simulated board: a
// port in use shows the error box naming it and the program goes on; a free port listens.
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/remote_start.h"
#include "app/standard_streams.h"
#include "board/sim/sim_registry.h"
#include "board/sim/simboard.h"
#include "transports/vxi11/rpc.h"
#include "transports/vxi11/xdr.h"
#include "ui/qt/qt_ui.h"

namespace {
// Set once in main before the tests run and not owned here: every test builds its form and its
// servers on this one application, because Qt allows a single application object in a process.
ui::QtApplication* application = nullptr;
app::StandardStreams streams("karven-sim");

// The options of --remote=PORT.
app::Options RemoteOn(std::uint16_t port) {
  app::Options options;
  options.remote = true;
  options.port = port;
  return options;
}

// The options of --vxi11, with --remote=0 beside it when asked.
app::Options Vxi11On(bool remoteToo = false) {
  app::Options options;
  options.vxi11 = true;
  options.remote = remoteToo;
  // Port 0 lets the system choose a free port for the raw socket, so the test cannot collide with
  // a program already listening.
  options.port = 0;
  return options;
}

// What a program says, kept.
class Said final : public app::ProgramOutput {
 public:
  Said() : ProgramOutput("karven-sim") {}
  // Only the two kinds of line about listening are kept; the empty overrides drop the rest.
  void information(const std::string&) override {}
  void optionError(const std::string&, const std::string&) override {}
  void listening(const std::string& line) override { lines.push_back(line); }
  void listenFailure(const std::string& line) override { failures.push_back(line); }
  void failure(const std::string&) override {}
  std::vector<std::string> lines;
  std::vector<std::string> failures;
};

// The machine's portmapper for the core channel alone: its one mapping (0: none), whether it
// refuses to register, and the procedures called.
struct Portmapper {
  // A test sets this beforehand to play a registration that somebody else holds, and reads it
  // afterwards to see whether the mapping was made, kept or removed.
  std::uint32_t core = 0;
  bool refuse = false;
  std::vector<std::uint32_t> calls;

  // Gives the client two functions: one answers each call message in memory, the other probes a
  // port over a real connection. The first captures this, so the Portmapper has to outlive the
  // control that holds the client; the tests declare it earlier for that reason.
  std::unique_ptr<remote::portmap::Client> client() {
    return std::make_unique<remote::portmap::Client>(
        [this](const std::string& message) -> std::optional<std::string> {
          remote::rpc::Call call;
          if (remote::rpc::ReadCall(message, call) != remote::rpc::CallHeader::Call)
            return std::nullopt;
          calls.push_back(call.procedure);
          remote::xdr::Reader r(call.arguments);
          // The arguments are four words read in order: program, version, protocol and port. The
          // first three are read only to reach the port, so a call for any program is answered
          // from the single mapping.
          r.u32();
          r.u32();
          r.u32();
          const std::uint32_t port = r.u32();
          std::string results;
          remote::xdr::Writer w(results);
          if (call.procedure == remote::portmap::kGetPort) {
            w.u32(core);
          } else if (call.procedure == remote::portmap::kSet) {
            // With core 0, a SET for port 40001 answers true and stores 40001; a second SET then
            // answers false and leaves 40001 in place.
            const bool set = core == 0 && !refuse;
            if (set) core = port;
            w.boolean(set);
          } else if (call.procedure == remote::portmap::kUnset) {
            // The answer has to be written before the mapping is cleared, or it would be false
            // each time.
            w.boolean(core != 0);
            core = 0;
          }
          return remote::rpc::AcceptedReply(call.xid, remote::rpc::Accept::Success, results);
        },
        [](std::uint16_t port) {
          // Connects for real and waits at most one second. The system completes the connection
          // from the listening socket's backlog, so a QTcpServer in the same thread counts as live
          // without a turn of the event loop.
          QTcpSocket probe;
          probe.connectToHost("127.0.0.1", port);
          return probe.waitForConnected(1000);
        });
  }
};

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
    // A modal box runs its own event loop inside run, so a timer is the way to reach it from the
    // same thread. The text stays empty when no box opens, which makes the caller's comparison
    // fail.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text = box->text();
        box->accept();
      }
    });
    // Has to start before run, which does not return until the box is closed.
    poll.start();
    run();
    return text;
  }

 private slots:
  void portInUseShowsTheBoxAndGoesOn() {
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(*application, registry, board);
    // Keeps listening until the test ends, so the port is really occupied when StartRemote tries
    // it.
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
    // Declared after the form and the board, so it is destroyed before them and the server never
    // outlives what it controls.
    auto server = app::StartRemote(*application, form, RemoteOn(0), "SIM", streams);
    QVERIFY(server != nullptr);
    const std::string address = server->server->address();
    // The first condition is a prefix test. The second rules out an address that repeats the
    // requested port 0 instead of the one the system assigned.
    QVERIFY2(address.rfind("127.0.0.1:", 0) == 0 && address != "127.0.0.1:0", address.c_str());
    QTcpSocket peer;
    peer.connectToHost("127.0.0.1", PortOf(*server));
    // The connection may still be under way here; the socket buffers the line and sends it once
    // connected.
    peer.write("*IDN?\n");
    QByteArray answer;
    // The macro evaluates the expression again and again while it runs the event loop. The server
    // lives in this thread and needs those turns, and += joins an answer that arrives in pieces.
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
      // Nothing is sent before the box is open, so the answer can only come from lines served
      // during the modal loop.
      if (box == nullptr) return;
      if (!boxSeen) {
        boxSeen = true;
        // Sets channel 13 to 0 and then asks for it. Only the query answers, so "0\n" is the whole
        // reply expected.
        peer.write("CHAN 0,(@13);CHAN? (@13)\n");
      }
      answer += peer.readAll();
      // After 250 ticks of 20 ms, about 5 s, the box is closed even without an answer, so a
      // failure shows in the comparison below and the test does not hang in the modal loop.
      if (answer.endsWith('\n') || ++ticks > 250) box->accept();
    });
    poll.start();
    // The exception becomes the error box, and dispatch returns only when the timer above has
    // closed it.
    application->dispatch([] { throw std::runtime_error("There is no channel 200"); });
    poll.stop();
    QVERIFY(boxSeen);
    QCOMPARE(answer, QByteArray("0\n"));
    // Checks the label and the board separately, since a remote command has to change both.
    QCOMPARE(form.ChannelLabels[13]->tag, 0);
    QCOMPARE(board.output(13), false);
  }

  // --vxi11 registers the core channel, says where it is served, and unregisters at the end.
  void vxi11RegistersAndSaysSo() {
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(*application, registry, board);
    Portmapper portmapper;
    Said said;
    auto control =
        app::StartRemote(*application, form, Vxi11On(), "SIM", said, portmapper.client());
    QVERIFY(control != nullptr && control->vxi11 != nullptr);
    QVERIFY(control->server == nullptr);
    QCOMPARE(portmapper.core, std::uint32_t(control->vxi11->corePort()));
    QVERIFY(control->vxi11->corePort() != 0 && control->vxi11->abortPort() != 0);
    QCOMPARE(said.lines, std::vector<std::string>{app::Vxi11Text("127.0.0.1")});
    QVERIFY(said.failures.empty());
    QTcpSocket peer;
    peer.connectToHost("127.0.0.1", control->vxi11->corePort());
    QVERIFY(peer.waitForConnected(5000));
    // Destroying the control is what removes the registration. The peer is still connected at this
    // point, so an open connection must not prevent it.
    control.reset();
    QCOMPARE(portmapper.core, std::uint32_t(0));
  }

  // A live holder of the registration: the box names its port, and raw sockets go on alone.
  void vxi11HeldByAnotherGoesOnWithoutIt() {
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(*application, registry, board);
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    Portmapper portmapper;
    // Points the mapping at a port that accepts connections, so the probe finds the holder alive.
    portmapper.core = other.serverPort();
    Said said;
    std::unique_ptr<app::RemoteControl> control;
    const QString text = errorBoxDuring([&] {
      control =
          app::StartRemote(*application, form, Vxi11On(true), "SIM", said, portmapper.client());
    });
    QCOMPARE(text,
             QString::fromStdString(ui::ErrorBoxText(app::Vxi11HeldText(other.serverPort()))));
    // The comparison above takes its wording from the program's own function and would still pass
    // if that text lost the port; this check would not.
    QVERIFY(text.contains(QString("port %1").arg(other.serverPort())));
    QVERIFY(control != nullptr && control->server != nullptr && control->vxi11 == nullptr);
    QCOMPARE(portmapper.core, std::uint32_t(other.serverPort()));
    QCOMPARE(said.lines.size(), std::size_t(1));  // only the raw socket's line
    QCOMPARE(said.failures.size(), std::size_t(1));
    control.reset();
    QCOMPARE(portmapper.core, std::uint32_t(other.serverPort()));  // not ours to remove
    // Read after the reset, so it covers the shutdown too: one GETPORT and neither SET nor UNSET
    // from start to end.
    QCOMPARE(portmapper.calls, std::vector<std::uint32_t>{remote::portmap::kGetPort});
  }

  void vxi11RefusedByThePortmapperIsShown() {
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(*application, registry, board);
    Portmapper portmapper;
    // No mapping is held here, so the failure comes from the SET itself and not from another
    // holder.
    portmapper.refuse = true;
    Said said;
    std::unique_ptr<app::RemoteControl> control;
    const QString text = errorBoxDuring([&] {
      control = app::StartRemote(*application, form, Vxi11On(), "SIM", said, portmapper.client());
    });
    QVERIFY2(text.startsWith("The portmapper on this machine refused"), qPrintable(text));
    // VXI-11 was all that was asked for, so no control is left to return; with --remote beside it,
    // as in the test before, the raw socket would remain.
    QVERIFY(control == nullptr);
    QVERIFY(said.lines.empty());
  }

  // --web beside --remote: the page lists the raw socket's resource, the line tells where it
  // is served, and a port in use is worded as the other servers' and the window goes on.
  void webSaysWhereAndListsTheOthers() {
    board::MemoryRegistryStore registry = board::sim::SimRegistry();
    board::sim::SimBoard board(board::sim::kSimBoardBase);
    console::TMainForm form(*application, registry, board);
    app::Options options = RemoteOn(0);
    options.web = true;
    options.webPort = 0;
    Said said;
    auto control = app::StartRemote(*application, form, options, "SIM", said);
    QVERIFY(control != nullptr && control->web != nullptr);
    // The raw socket's line comes first and the web line second, which the index 1 below relies
    // on.
    QCOMPARE(said.lines.size(), std::size_t(2));
    const std::string address = control->web->address();
    QCOMPARE(QString::fromStdString(said.lines[1]),
             QString::fromStdString("KARVEN serves its front panel on http://" + address + "/"));
    QTcpSocket browser;
    browser.connectToHost("127.0.0.1", std::stoi(address.substr(address.rfind(':') + 1)));
    browser.write(("GET / HTTP/1.1\r\nHost: " + address + "\r\n\r\n").c_str());
    QByteArray page;
    const QByteArray resource =
        QByteArray("TCPIP::127.0.0.1::") + QByteArray::number(PortOf(*control)) + "::SOCKET";
    QTRY_VERIFY2((page += browser.readAll()).contains(resource), page.constData());

    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    // Starts from fresh options so that --remote is off; otherwise a raw socket would still start
    // and the result would not be null.
    options = app::Options();
    options.web = true;
    options.webPort = taken.serverPort();
    Said failed;
    std::unique_ptr<app::RemoteControl> none;
    const QString text = errorBoxDuring(
        [&] { none = app::StartRemote(*application, form, options, "SIM", failed); });
    QCOMPARE(text, QString("Port %1 on 127.0.0.1 is in use.").arg(taken.serverPort()));
    QVERIFY(none == nullptr);
    QVERIFY(failed.lines.empty());
    QCOMPARE(failed.failures.size(), std::size_t(1));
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
  // Set before qExec, since the tests dereference the pointer. The test object is declared after
  // the application and so is destroyed before it.
  application = &qt;
  StartRemoteTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "start_remote_test.moc"
