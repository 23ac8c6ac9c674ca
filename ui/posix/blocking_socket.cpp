/*
 * Makes one request and answer over TCP, or only tests that a connection opens, while the calling
 * thread waits. The deadline is fixed on entry and handed to every wait, so connecting, sending
 * and receiving share one budget. The descriptor never blocks by itself: poll does the waiting,
 * and send and recv move what they can. Socket owns the descriptor, so each early return closes
 * it.
 */
#include "ui/blocking_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "ui/posix/socket_address.h"

namespace ui {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever"; with 0.9 ms left the cast
// gives 0, and poll only looks.
int Left(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for events on fd until end; false on a timeout or a failure.
bool Wait(int fd, short events, Clock::time_point end) {
  while (true) {
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, Left(end));
    // An error or hang-up also counts as ready; the caller's next system call finds out which.
    if (n > 0) return true;
    // After a signal the loop polls again with the time that is left, not the full timeout.
    if (n == 0 || errno != EINTR) return false;
  }
}

class Socket {
 public:
  Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }

  // A non-blocking connection to host:port, made by end.
  bool connect(const std::string& host, std::uint16_t port, Clock::time_point end) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!posix::ParseAddress(host, port, address, length)) return false;
    fd_ = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
    if (errno != EINPROGRESS || !Wait(fd_, POLLOUT, end)) return false;
    // POLLOUT tells that the attempt has ended, not that it succeeded; SO_ERROR holds the outcome.
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace

std::optional<std::string> ExchangeOnce(const std::string& host, std::uint16_t port,
                                        std::string_view request,
                                        const std::function<bool(std::string_view)>& complete,
                                        int milliseconds) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  Socket socket;
  if (!socket.connect(host, port, end)) return std::nullopt;
  for (std::size_t sent = 0; sent < request.size();) {
    if (!Wait(socket.fd(), POLLOUT, end)) return std::nullopt;
    const ssize_t n = send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  // complete sees the empty answer first, then all the bytes so far after each read. A peer that
  // closes before it is satisfied (recv gives 0) fails the exchange, and what came is dropped.
  while (!complete(answer)) {
    if (!Wait(socket.fd(), POLLIN, end)) return std::nullopt;
    const ssize_t n = recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return std::nullopt;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

bool Accepts(const std::string& host, std::uint16_t port, int milliseconds) {
  Socket socket;
  return socket.connect(host, port, Clock::now() + std::chrono::milliseconds(milliseconds));
}

}  // namespace ui
