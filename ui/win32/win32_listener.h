// A listening TCP socket on Winsock 2. The sockets are non-blocking and report through
// WSAAsyncSelect to the application's message-only window, so every connection, every byte and
// every close is a message of the window thread's own loop, handled between the operator's
// events: no second thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "ui/listener.h"

namespace ui::win32 {

class Win32Application;

class Win32Listener final : public Listener {
 public:
  // A Winsock SOCKET, kept out of this header so that it needs no Winsock header.
  using Socket = std::uintptr_t;

  // Binds host:port and listens; raises a failure naming the address and the system's reason.
  Win32Listener(Win32Application& application, const std::string& host, std::uint16_t port,
                ListenerEvents& events);
  ~Win32Listener() override;

  std::string address() const override;
  void send(ConnectionId connection, std::string_view bytes) override;
  std::size_t unsent(ConnectionId connection) const override;
  void setReading(ConnectionId connection, bool reading) override;
  void close(ConnectionId connection) override;
  std::string peer(ConnectionId connection) const override;
  std::string local(ConnectionId connection) const override;
  void finish(ConnectionId connection) override;

  // A socket message of the application's window: event and error as WSAAsyncSelect packs
  // them. False when the socket is none of this listener's.
  bool socketEvent(Socket socket, unsigned event, unsigned error);

 private:
  struct Connection {
    ConnectionId id = 0;
    std::string outbox;  // bytes the system has not taken yet, from sentFrom on
    std::size_t sentFrom = 0;
    bool reading = true;
    bool failed = false;     // a send failed: the close is reported as an event of its own
    bool closing = false;    // the peer closed after sending; read on to the end
    bool ended = false;      // the peer sends no more; answers still go
    bool finishing = false;  // closes once the outbox is empty; no event follows
    // A receive said that nothing waits: from then on the system's events tell of every byte.
    // Until then a full receive is followed by a posted read of its own.
    bool settled = false;
    // Bytes came since the last sweep: the peer may have ended its sending right after them.
    bool unswept = false;
  };

  void accept();
  // The timer that ends accepting's rest after a shortage; its id is the listener.
  friend struct AcceptTimer;
  // The timer of the sweeps; its id is the listener's address plus one.
  friend struct SweepTimer;
  // Reads each connection that received since the last sweep once more, through a posted read
  // event; the timer stops when a sweep finds none.
  void sweep();
  // The peer's end of input: reported, and the connection kept for the answers.
  void peerEnded(Socket socket);
  // One receive: delivers what came, or reports the close. True when bytes were delivered.
  bool readSome(Socket socket);
  void peerClosed(Socket socket, unsigned error);
  void flush(Socket socket, Connection& connection);
  void drop(Socket socket);
  void repost(Socket socket, unsigned event);
  Connection* find(Socket socket);
  Socket socketOf(ConnectionId connection) const;

  Win32Application& application_;
  ListenerEvents& events_;
  Socket listening_;
  std::string address_;
  ConnectionId nextId_ = 1;
  std::map<Socket, Connection> connections_;
  std::map<ConnectionId, Socket> sockets_;
  std::deque<ConnectionId> finishing_;  // oldest first
  bool resting_ = false;                // accepting rests after a shortage until its timer fires
  bool sweeping_ = false;               // the sweep's timer runs
  std::string buffer_;                  // what one receive takes
};

// A UDP port answered datagram by datagram from the message-only window's socket events.
// recvfrom and sendto are looked up in ws2_32.dll, so that the program's imports stay as they
// were.
class Win32DatagramPort final : public DatagramPort {
 public:
  Win32DatagramPort(Win32Application& application, const std::string& host, std::uint16_t port,
                    std::size_t maxBytes, DatagramAnswer answer);
  ~Win32DatagramPort() override;

 private:
  void readSome();

  Win32Application& application_;
  DatagramAnswer answer_;
  std::uintptr_t socket_;
  std::string buffer_;  // one datagram of the bound, and one byte more
  void* recvFrom_ = nullptr;
  void* sendTo_ = nullptr;
};

}  // namespace ui::win32
