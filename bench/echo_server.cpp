// The yardstick of the remote round trip: a bare TCP server on loopback that sends back every
// byte it gets, one connection at a time, with nothing between the socket and the echo. Prints
// its port, then serves until killed.
//
//   echo_server          echoes every byte
//   echo_server --lines  the floor of pipelined lines: splits the bytes into lines and answers
//                        only "*OPC?", with "1"; every other line is taken and dropped
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const bool lines = argc > 1 && std::strcmp(argv[1], "--lines") == 0;
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(server, 4) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("echo_server");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  while (true) {
    const int peer = accept(server, nullptr, nullptr);
    if (peer < 0) continue;
    const int on = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char buffer[65536];
    ssize_t got;
    std::string line;
    while ((got = read(peer, buffer, sizeof buffer)) > 0) {
      if (lines) {
        for (ssize_t i = 0; i < got; ++i) {
          if (buffer[i] != '\n') {
            line += buffer[i];
            continue;
          }
          if (line == "*OPC?" && write(peer, "1\n", 2) != 2) break;
          line.clear();
        }
        continue;
      }
      for (ssize_t sent = 0; sent < got;) {
        const ssize_t n = write(peer, buffer + sent, static_cast<size_t>(got - sent));
        if (n <= 0) break;
        sent += n;
      }
    }
    close(peer);
  }
}
