// The portmapper (ONC RPC program 100000): how VXI-11 clients find the core channel's port.
// The client side registers the core channel with the machine's portmapper and removes the
// registration at the end; the responder answers port 111 itself where the machine has no
// portmapper (Windows has none of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "transports/vxi11/rpc.h"
#include "ui/ui.h"

namespace remote::portmap {

inline constexpr std::uint32_t kProgram = 100000;
inline constexpr std::uint16_t kPort = 111;
inline constexpr std::uint32_t kTcp = 6;
// Version 2 (portmap) and its procedures.
inline constexpr std::uint32_t kVersion2 = 2;
inline constexpr std::uint32_t kNull = 0;
inline constexpr std::uint32_t kSet = 1;
inline constexpr std::uint32_t kUnset = 2;
inline constexpr std::uint32_t kGetPort = 3;
inline constexpr std::uint32_t kDump = 4;
// Calls a procedure of a registered program on the caller's behalf: what a broadcast RPC to
// VXI-11's NULL procedure goes through.
inline constexpr std::uint32_t kCallIt = 5;
// Versions 3 and 4 (rpcbind): GETADDR answers a universal address.
inline constexpr std::uint32_t kVersion3 = 3;
inline constexpr std::uint32_t kVersion4 = 4;
inline constexpr std::uint32_t kGetAddr = 3;

// How long one exchange with the machine's portmapper may block the program.
inline constexpr int kExchangeMilliseconds = 300;

struct Mapping {
  std::uint32_t program = 0;
  std::uint32_t version = 0;
  std::uint32_t protocol = kTcp;
  std::uint32_t port = 0;
};

// "127.0.0.1.4.1" for port 1025 on 127.0.0.1: rpcbind's universal address of a TCP endpoint.
std::string UniversalAddress(const std::string& host, std::uint16_t port);

// What the responder serves: the core channel's host and port.
struct Served {
  std::string host;
  std::uint16_t corePort = 0;
};
// The responder's reply message to one call message; empty when the message gets no reply
// (too short for a call header, or not a call), after which the connection is closed.
std::string Answer(std::string_view message, const Served& served);

// One call to the machine's portmapper: the call message out, the reply message back, or
// nothing when no portmapper answers in time.
using Exchange = std::function<std::optional<std::string>(const std::string& call)>;
// Whether a port of this machine accepts a TCP connection: a live server holds it.
using Accepts = std::function<bool(std::uint16_t port)>;

// The machine's portmapper as the program's start and end see it.
class Client {
 public:
  Client(Exchange exchange, Accepts accepts)
      : exchange_(std::move(exchange)), accepts_(std::move(accepts)) {}

  enum class Outcome {
    Registered,    // the core channel is registered on corePort
    Held,          // a live server holds the registration, on heldPort
    NoPortmapper,  // nothing answered
    Refused,       // the portmapper would not register it
  };
  struct Result {
    Outcome outcome = Outcome::NoPortmapper;
    std::uint16_t heldPort = 0;
  };

  // Registers the VXI-11 core channel on corePort. A registration whose port no longer accepts
  // (its program died) is replaced; a live one is left alone.
  Result registerCore(std::uint16_t corePort);
  // Removes the registration if it is still corePort's.
  void unregisterCore(std::uint16_t corePort);

 private:
  // Sends a call of procedure with a mapping; the results of a successful reply.
  std::optional<std::string> call(std::uint32_t procedure, const Mapping& mapping);
  // GETPORT for the core channel: its port, 0 when none; nothing when no portmapper answers.
  std::optional<std::uint32_t> corePort();

  Exchange exchange_;
  Accepts accepts_;
  std::uint32_t xid_ = 0x4B560000;
};

// The calls a responder's connection may have waiting, and the connections it serves at once;
// a further connection is closed at once, a longer record closes its connection.
inline constexpr std::size_t kMaxResponderConnections = 8;
inline constexpr std::size_t kMaxResponderRecord = 1024;

// The answer to one call that came as a UDP datagram (VXI-11 clients broadcast GETPORT to find
// instruments): the call message alone, no record marking, on the same bounds as a
// connection's record; empty (no reply) for a datagram longer than kMaxResponderRecord.
std::string AnswerDatagram(std::string_view datagram, const Served& served);

// Port 111 answered by the program itself: over TCP one call per connection, answered, then
// the connection is finished; over UDP each datagram answered.
class Responder final : public ui::ListenerEvents {
 public:
  Responder(ui::Application& application, Served served);
  ~Responder() override;

  // Listens on served.host, port 111, TCP and UDP; raises the TCP listener's failure. Without
  // UDP (a toolkit without datagrams, the port held) it serves TCP alone: datagramFailure()
  // says why.
  void listen();
  const std::string& datagramFailure() const { return datagramFailure_; }

  void connected(ui::ConnectionId connection) override;
  void received(ui::ConnectionId connection, std::string_view bytes) override;
  void ended(ui::ConnectionId connection) override;
  void closed(ui::ConnectionId connection) override;

 private:
  ui::Application& application_;
  Served served_;
  std::unique_ptr<ui::Listener> listener_;
  std::unique_ptr<ui::DatagramPort> datagrams_;
  std::string datagramFailure_;
  std::map<ui::ConnectionId, rpc::RecordReader> connections_;
};

}  // namespace remote::portmap
