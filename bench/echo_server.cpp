// The yardstick of the remote round trip: a bare TCP server on loopback that sends back every
// byte it gets, one connection at a time, with nothing between the socket and the echo. Prints
// its port, then serves until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

int main() {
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
    while ((got = read(peer, buffer, sizeof buffer)) > 0) {
      for (ssize_t sent = 0; sent < got;) {
        const ssize_t n = write(peer, buffer + sent, static_cast<size_t>(got - sent));
        if (n <= 0) break;
        sent += n;
      }
    }
    close(peer);
  }
}
