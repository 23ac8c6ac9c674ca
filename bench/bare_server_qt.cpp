// The toolkit's floor of a query's round trip: a bare server in Qt's event loop on loopback,
// built as KARVEN's listener is (a socket notifier for the listening socket and one for each
// client), that answers "*IDN?" with a fixed line and "*OPC?" with "1" at once, and takes every
// other line and drops it. Nothing between the loop's read notification and the answer. Prints
// its port, then serves until killed.
//
// With --vxi11 it is the same floor for VXI-11: the TCP round trip plus the RPC framing. It
// answers the calls of a VXI-11 core channel that a client's query makes (create_link,
// device_write, device_read, destroy_link) in ONC RPC records, at once, each read with the
// fixed line; it registers with no portmapper, so the client is given its port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdint>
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

// ONC RPC over TCP: one record per call, one fragment each (what every VXI-11 client sends).
std::uint32_t Get32(const char* p) {
  return (std::uint32_t(std::uint8_t(p[0])) << 24) | (std::uint32_t(std::uint8_t(p[1])) << 16) |
         (std::uint32_t(std::uint8_t(p[2])) << 8) | std::uint32_t(std::uint8_t(p[3]));
}
void Put32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(bytes, 4);
}

// The record of one accepted reply: xid, REPLY, MSG_ACCEPTED, no verifier, SUCCESS, results.
std::string Reply(std::uint32_t xid, const std::string& results) {
  std::string body;
  for (std::uint32_t v : {xid, 1u, 0u, 0u, 0u, 0u}) Put32(body, v);
  body += results;
  std::string record;
  Put32(record, 0x80000000u | static_cast<std::uint32_t>(body.size()));
  return record + body;
}

// The results of one call of the core channel.
std::string Results(std::uint32_t procedure) {
  static const std::string kIdn = "BARE,QT-SERVER,0,0\n";
  std::string r;
  switch (procedure) {
    case 10:  // create_link: no error, link 1, abort port 0, 16 KiB per write
      for (std::uint32_t v : {0u, 1u, 0u, 16384u}) Put32(r, v);
      break;
    case 11:  // device_write: no error, every byte taken (the size is filled in by the caller)
      break;
    case 12:  // device_read: no error, END, the line
      Put32(r, 0);
      Put32(r, 4);
      Put32(r, static_cast<std::uint32_t>(kIdn.size()));
      r += kIdn;
      while (r.size() % 4 != 0) r += '\0';
      break;
    default:  // destroy_link and the rest: no error
      Put32(r, 0);
  }
  return r;
}

void ServeVxi11(int peer) {
  auto* readable = new QSocketNotifier(peer, QSocketNotifier::Read);
  auto* input = new std::string;
  QObject::connect(readable, &QSocketNotifier::activated, [readable, input, peer] {
    char buffer[65536];
    const ssize_t got = read(peer, buffer, sizeof buffer);
    if (got <= 0) {
      readable->setEnabled(false);
      readable->deleteLater();
      delete input;
      close(peer);
      return;
    }
    input->append(buffer, static_cast<std::size_t>(got));
    std::string answers;
    while (input->size() >= 4) {
      const std::size_t length = Get32(input->data()) & 0x7FFFFFFFu;
      if (input->size() < 4 + length) break;
      const char* call = input->data() + 4;
      // xid, CALL, rpcvers, prog, vers, proc, then credentials and verifier of any length.
      if (length >= 40) {
        const std::uint32_t xid = Get32(call);
        const std::uint32_t procedure = Get32(call + 20);
        std::size_t at = 24;
        for (int auth = 0; auth < 2 && at + 8 <= length; ++auth)  // credentials, verifier
          at += 8 + ((Get32(call + at + 4) + 3u) & ~3u);
        std::string results = Results(procedure);
        if (procedure == 11 && at + 20 <= length) {  // the write's data follows lid and 3 words
          Put32(results, 0);
          Put32(results, Get32(call + at + 16));
        }
        answers += Reply(xid, results);
      }
      input->erase(0, 4 + length);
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
  const bool vxi11 = argc > 1 && std::string(argv[1]) == "--vxi11";
  QObject::connect(&accepting, &QSocketNotifier::activated, [server, vxi11] {
    const int peer = accept(server, nullptr, nullptr);
    if (peer < 0) return;
    const int on = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (vxi11)
      ServeVxi11(peer);
    else
      Serve(peer);
  });
  return QCoreApplication::exec();
}
