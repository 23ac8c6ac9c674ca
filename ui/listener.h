// A listening TCP socket of the window layer. Connections, received bytes and closes arrive as
// events of the application's own loop, each through Application::dispatch, so whoever serves
// them runs on the window thread between the operator's events, never inside one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ui {

// One accepted connection, named by a number that is never reused while the listener lives.
using ConnectionId = std::uint64_t;

// The most bytes one received event carries; the rest waits in the system for the next event.
inline constexpr std::size_t kMaxDelivery = 16 * 1024;
// How long accepting rests after the system refused a connection for want of resources
// (descriptors, buffers, memory): no busy retry, and the clients already there stay served.
inline constexpr int kAcceptRetryMilliseconds = 100;
// Connections finished (closing once their answers are out) that a listener holds at most; a
// further one closes the oldest at once, so peers that never read cannot pile up.
inline constexpr std::size_t kMaxFinishing = 16;

// What a listener reports.
class ListenerEvents {
 public:
  virtual ~ListenerEvents() = default;
  // A peer connected.
  virtual void connected(ConnectionId connection) = 0;
  // Bytes arrived, in the order sent, at most kMaxDelivery at a time. Not called while reading
  // is paused for the connection.
  virtual void received(ConnectionId connection, std::string_view bytes) = 0;
  // The peer sends nothing more: it shut down its sending side (or closed, which only a later
  // send can tell). Everything it sent was delivered; answers can still be sent until the
  // connection is finished or closed. No more bytes arrive.
  virtual void ended(ConnectionId connection) = 0;
  // The peer reset the connection, or it failed: it is gone, nothing more can be sent.
  virtual void closed(ConnectionId connection) = 0;
};

class Listener {
 public:
  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // Stops listening and closes every connection; no events follow.
  virtual ~Listener() = default;

  // The address listened on, with the port the system chose: "127.0.0.1:5025", "[::1]:5025".
  virtual std::string address() const = 0;
  // The same as values: the host ("127.0.0.1", "::1") and the port.
  std::string host() const;
  std::uint16_t port() const;
  // None of these calls reports an event from inside itself: a close or failure it meets is
  // reported as a later event of the loop.

  // Queues bytes for sending; never blocks. Nothing happens for a connection that is gone.
  virtual void send(ConnectionId connection, std::string_view bytes) = 0;
  // Bytes queued for sending that the system has not taken yet.
  virtual std::size_t unsent(ConnectionId connection) const = 0;
  // Pauses (false) or resumes (true) the delivery of received bytes. While paused, bytes wait
  // in the system, so TCP itself slows a fast sender; on resume, what waits is delivered.
  virtual void setReading(ConnectionId connection, bool reading) = 0;
  // Closes the connection at once; what waits unsent is lost; no event follows.
  virtual void close(ConnectionId connection) = 0;
  // The peer's address and port, "127.0.0.1:45678" or "[::1]:45678"; empty when unknown.
  virtual std::string peer(ConnectionId connection) const = 0;
  // This machine's address that the connection came in on, numeric, without the port ("10.0.0.2",
  // "fe80::1"; an IPv4 client of a dual-stack socket in IPv4 form); empty when unknown.
  virtual std::string local(ConnectionId connection) const = 0;
  // Closes the connection once what waits unsent has gone out; no event follows.
  virtual void finish(ConnectionId connection) = 0;
};

// A UDP port answered datagram by datagram; its end closes the socket.
class DatagramPort {
 public:
  DatagramPort() = default;
  DatagramPort(const DatagramPort&) = delete;
  DatagramPort& operator=(const DatagramPort&) = delete;
  virtual ~DatagramPort() = default;
};
// The answer to one datagram; empty: none is sent.
using DatagramAnswer = std::function<std::string(std::string_view datagram)>;
// The datagrams one event of the loop answers at most; the rest wait in the system for the
// next, so that a flood of them leaves room for the operator's input.
inline constexpr int kDatagramsPerEvent = 16;

// An address as the programs show it: "127.0.0.1:5025", "[::1]:5025".
std::string AddressText(const std::string& host, std::uint16_t port);
// Whether host is every address of the machine ("0.0.0.0", "::") rather than one.
bool IsWildcard(const std::string& host);

// Why a listener cannot take its address.
enum class ListenFailure { InUse, NotThisMachine, NoPermission, NoProtocol, Other };

// The failure's message, the same on every toolkit, naming the port and the host ("Port 5025
// on 127.0.0.1 is in use"); detail is the system's own words, for Other. The error box adds
// the full stop.
std::string ListenFailureText(ListenFailure failure, const std::string& host, std::uint16_t port,
                              const std::string& detail = {});
// The message for a host that is no IP address.
std::string NotAnAddressText(const std::string& host);

}  // namespace ui
