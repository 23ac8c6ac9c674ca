// The toolkit's floor of a query's round trip: a bare server in Qt's event loop on loopback,
// built as KARVEN's listener is (a socket notifier for the listening socket and one for each
// client), that answers "*IDN?" with a fixed line and "*OPC?" with "1" at once, and takes every
// other line and drops it. Nothing between the loop's read notification and the answer. Prints
// its port, then serves until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

namespace {

void Serve(int peer) {
  auto* readable = new QSocketNotifier(peer, QSocketNotifier::Read);
  auto* line = new std::string;
  QObject::connect(readable, &QSocketNotifier::activated, [readable, line, peer] {
    char buffer[65536];
    const ssize_t got = read(peer, buffer, sizeof buffer);
    if (got <= 0) {
      readable->setEnabled(false);
      readable->deleteLater();
      delete line;
      close(peer);
      return;
    }
    std::string answers;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        *line += buffer[i];
        continue;
      }
      if (*line == "*IDN?") answers += "BARE,QT-SERVER,0,0\n";
      if (*line == "*OPC?") answers += "1\n";
      line->clear();
    }
    for (std::size_t sent = 0; sent < answers.size();) {
      const ssize_t n = write(peer, answers.data() + sent, answers.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(server, 16) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("bare_server_qt");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  QSocketNotifier accepting(server, QSocketNotifier::Read);
  QObject::connect(&accepting, &QSocketNotifier::activated, [server] {
    const int peer = accept(server, nullptr, nullptr);
    if (peer < 0) return;
    const int on = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Serve(peer);
  });
  return QCoreApplication::exec();
}
