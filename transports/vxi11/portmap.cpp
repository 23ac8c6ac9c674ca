/*
 * Answers portmapper calls about the VXI-11 core channel and, as a client, keeps that channel
 * registered with the machine's own portmapper. A call arrives over TCP through one RecordReader
 * per connection, or over UDP through AnswerDatagram; both end in Answer, which reads the header
 * and picks the answering function by program version. Results are encoded first and then wrapped
 * in an accepted reply; an empty string means that nothing is sent back. Client sends version 2
 * calls through the exchange it was given and treats a failed one as an absent value. The
 * connection events use listener_, which listen sets.
 */
#include "transports/vxi11/portmap.h"

#include <vector>

#include "transports/vxi11/vxi11.h"
#include "transports/vxi11/xdr.h"
#include "ui/listener.h"

namespace remote::portmap {
namespace {

// The same four words are the arguments of SET, UNSET and GETPORT and one entry of a DUMP, so
// their order must stay the one kGetPort reads below.
std::string MappingBytes(const Mapping& mapping) {
  std::string bytes;
  xdr::Writer w(bytes);
  w.u32(mapping.program);
  w.u32(mapping.version);
  w.u32(mapping.protocol);
  w.u32(mapping.port);
  return bytes;
}

// Port 0 is passed for GETPORT and UNSET, which find a registration without looking at the port.
Mapping CoreMapping(std::uint16_t port) {
  return Mapping{kVxi11CoreProgram, kVxi11Version, kTcp, port};
}

// The longest netid, universal address and owner string a GETADDR carries here.
constexpr std::size_t kMaxRpcbString = 255;

std::string AnswerVersion2(const rpc::Call& call, const Served& served) {
  xdr::Reader r(call.arguments);
  std::string results;
  xdr::Writer w(results);
  switch (call.procedure) {
    case kNull: break;
    case kSet:
    case kUnset:
      // Nobody else registers here: this program serves one program only.
      w.boolean(false);
      break;
    case kGetPort: {
      Mapping m;
      m.program = r.u32();
      m.version = r.u32();
      m.protocol = r.u32();
      m.port = r.u32();
      // One check after the four reads covers them all, so a short argument list never reaches the
      // comparison.
      if (!r.ok()) return rpc::AcceptedReply(call.xid, rpc::Accept::GarbageArguments);
      const bool core =
          m.program == kVxi11CoreProgram && m.version == kVxi11Version && m.protocol == kTcp;
      const bool self = m.program == kProgram && m.protocol == kTcp && m.version >= kVersion2 &&
                        m.version <= kVersion4;
      // 0 is GETPORT's way of saying not registered. With the core channel on port 1024, its
      // program over TCP gives 1024, program 100000 version 3 over TCP gives 111, and the same
      // program over protocol 17 gives 0.
      w.u32(core ? served.corePort : self ? kPort : 0);
      break;
    }
    case kDump:
      // XDR sends the list as a chain: true before each entry, false after the last. A client
      // reads until the false, so leaving it out would make it run off the end.
      for (const Mapping& m :
           {Mapping{kProgram, kVersion2, kTcp, kPort}, Mapping{kProgram, kVersion3, kTcp, kPort},
            Mapping{kProgram, kVersion4, kTcp, kPort}, CoreMapping(served.corePort)}) {
        w.boolean(true);
        w.fixed(MappingBytes(m));
      }
      w.boolean(false);
      break;
    case kCallIt: {
      // Only the NULL procedure of the core channel, which does nothing, is answered on its
      // behalf: the port and no results. Anything else gets no reply, as a portmapper stays
      // silent on a broadcast it cannot serve (LXI VXI-11 Discovery RULE 10.1.1).
      const std::uint32_t program = r.u32();
      const std::uint32_t version = r.u32();
      const std::uint32_t procedure = r.u32();
      r.opaque(kMaxRpcbString);
      // Unlike GETPORT, which answers unreadable arguments with GarbageArguments, this stays
      // silent. The inner arguments must also end the message, as bytes left over mean a call
      // other than the plain NULL one.
      if (!r.ok() || r.left() != 0 || program != kVxi11CoreProgram || version != kVxi11Version ||
          procedure != kNull)
        return {};
      w.u32(served.corePort);
      w.opaque("");
      break;
    }
    default: return rpc::AcceptedReply(call.xid, rpc::Accept::ProcedureUnavailable);
  }
  return rpc::AcceptedReply(call.xid, rpc::Accept::Success, results);
}

std::string AnswerRpcbind(const rpc::Call& call, const Served& served) {
  std::string results;
  xdr::Writer w(results);
  switch (call.procedure) {
    case kNull: break;
    case kGetAddr: {
      xdr::Reader r(call.arguments);
      const std::uint32_t program = r.u32();
      const std::uint32_t version = r.u32();
      const std::string_view netid = r.opaque(kMaxRpcbString);
      r.opaque(kMaxRpcbString);  // the caller's address
      r.opaque(kMaxRpcbString);  // the owner
      // The address and owner are read just to check that they are present and within the limit;
      // their contents do not affect the answer.
      if (!r.ok()) return rpc::AcceptedReply(call.xid, rpc::Accept::GarbageArguments);
      // An empty netid counts as TCP, while "udp" matches neither program below.
      const bool tcp = netid == "tcp" || netid == "tcp6" || netid.empty();
      const bool core = program == kVxi11CoreProgram && version == kVxi11Version && tcp;
      const bool self = program == kProgram && tcp && version >= kVersion2 && version <= kVersion4;
      // An empty string is rpcbind's counterpart of port 0: nothing registered.
      w.opaque(core   ? UniversalAddress(served.host, served.corePort)
               : self ? UniversalAddress(served.host, kPort)
                      : std::string());
      break;
    }
    default: return rpc::AcceptedReply(call.xid, rpc::Accept::ProcedureUnavailable);
  }
  return rpc::AcceptedReply(call.xid, rpc::Accept::Success, results);
}

}  // namespace

// The port follows the host as two decimal bytes, high byte first: 5025 is 19 * 256 + 161 and
// gives ".19.161", 111 gives ".0.111".
std::string UniversalAddress(const std::string& host, std::uint16_t port) {
  return host + "." + std::to_string(port >> 8) + "." + std::to_string(port & 0xFF);
}

std::string Answer(std::string_view message, const Served& served) {
  rpc::Call call;
  switch (rpc::ReadCall(message, call)) {
    case rpc::CallHeader::Garbage:
    case rpc::CallHeader::NotCall: return {};
    case rpc::CallHeader::RpcMismatch: return rpc::RpcMismatchReply(call.xid);
    case rpc::CallHeader::Call: break;
  }
  if (call.program != kProgram)
    return rpc::AcceptedReply(call.xid, rpc::Accept::ProgramUnavailable);
  if (call.version == kVersion2) return AnswerVersion2(call, served);
  // A universal address for a wildcard host would send the client to the wrong machine; such
  // clients are left to version 2, whose answer is a port alone.
  if ((call.version == kVersion3 || call.version == kVersion4) && !ui::IsWildcard(served.host))
    return AnswerRpcbind(call, served);
  // The range tells the client which version to retry with. On a wildcard host it is 2 to 2, so a
  // version 3 caller falls back to GETPORT; elsewhere a version 5 caller sees 2 to 4.
  return rpc::ProgramMismatchReply(call.xid, kVersion2,
                                   ui::IsWildcard(served.host) ? kVersion2 : kVersion4);
}

std::optional<std::string> Client::call(std::uint32_t procedure, const Mapping& mapping) {
  // A new number for each call lets ReadReply turn away a late reply to an earlier one.
  const std::uint32_t xid = ++xid_;
  const std::optional<std::string> reply =
      exchange_(rpc::CallMessage(xid, kProgram, kVersion2, procedure, MappingBytes(mapping)));
  if (!reply) return std::nullopt;
  rpc::Accept status{};
  std::string_view results;
  if (!rpc::ReadReply(*reply, xid, status, results) || status != rpc::Accept::Success)
    return std::nullopt;
  // results points into reply, which ends with this function, so the caller gets a copy.
  return std::string(results);
}

std::optional<std::uint32_t> Client::corePort() {
  const std::optional<std::string> results = call(kGetPort, CoreMapping(0));
  if (!results) return std::nullopt;
  xdr::Reader r(*results);
  const std::uint32_t port = r.u32();
  if (!r.ok()) return std::nullopt;
  return port;
}

// Looks before it sets, because a portmapper's SET does not replace an existing mapping: a stale
// one has to be unset first. When the lookup already shows corePort, SET is still sent and its
// refusal is sorted out at the end.
Client::Result Client::registerCore(std::uint16_t corePort) {
  const std::optional<std::uint32_t> registered = this->corePort();
  if (!registered) return {Outcome::NoPortmapper, 0};
  if (*registered != 0 && *registered != corePort) {
    const auto port = static_cast<std::uint16_t>(*registered);
    // The range test comes before the probe, since the narrowed port is meaningless for a larger
    // value: 70000 would become 4464. Such a registration is not probed but replaced like a dead
    // one.
    if (*registered <= 0xFFFF && accepts_(port)) return {Outcome::Held, port};
    // Left by a program that died: its port no longer accepts.
    call(kUnset, CoreMapping(0));
  }
  const std::optional<std::string> set = call(kSet, CoreMapping(corePort));
  // The lookup was answered a moment ago, so silence here counts as Refused and not as
  // NoPortmapper.
  if (!set) return {Outcome::Refused, 0};
  xdr::Reader r(*set);
  if (!r.boolean() || !r.ok()) {
    // A registration of the same port (ours, left from a crash and reused) reads as refused.
    const std::optional<std::uint32_t> now = this->corePort();
    if (now && *now == corePort) return {Outcome::Registered, 0};
    return {Outcome::Refused, 0};
  }
  return {Outcome::Registered, 0};
}

void Client::unregisterCore(std::uint16_t corePort) {
  // UNSET takes no notice of the port, so without this lookup it could remove a registration
  // another program has made since.
  const std::optional<std::uint32_t> registered = this->corePort();
  if (registered && *registered == corePort) call(kUnset, CoreMapping(0));
}

Responder::Responder(ui::Application& application, Served served)
    : application_(application), served_(std::move(served)) {}

Responder::~Responder() = default;

std::string AnswerDatagram(std::string_view datagram, const Served& served) {
  if (datagram.size() > kMaxResponderRecord) return {};
  return Answer(datagram, served);
}

void Responder::listen() {
  listener_ = application_.listen(served_.host, kPort, *this);
  try {
    datagrams_ = application_.answerDatagrams(
        served_.host, kPort, kMaxResponderRecord,
        [this](std::string_view datagram) { return AnswerDatagram(datagram, served_); });
  } catch (...) {
    datagramFailure_ = ui::FailureText(std::current_exception());
  }
}

void Responder::connected(ui::ConnectionId connection) {
  // A connection over the limit gets no entry, so later events for it find nothing in the map and
  // are ignored.
  if (connections_.size() >= kMaxResponderConnections) {
    listener_->close(connection);
    return;
  }
  connections_.emplace(connection, rpc::RecordReader(kMaxResponderRecord));
}

void Responder::received(ui::ConnectionId connection, std::string_view bytes) {
  const auto found = connections_.find(connection);
  // Bytes that follow an answered call end here, as its entry is already gone.
  if (found == connections_.end()) return;
  rpc::RecordReader& reader = found->second;
  // The count of bytes not taken is dropped on purpose: they lie beyond the one record this
  // connection is served.
  reader.feed(bytes);
  std::string record;
  if (reader.failed()) {
    listener_->close(connection);
    connections_.erase(found);
    return;
  }
  // The record is still incomplete; the reader keeps what came until the next bytes.
  if (!reader.take(record)) return;
  const std::string reply = Answer(record, served_);
  // One call per connection: a client that asks again connects again.
  if (reply.empty()) {
    listener_->close(connection);
  } else {
    listener_->send(connection, rpc::Record(reply));
    listener_->finish(connection);
  }
  // Gives the slot back as soon as the reply is handed over, without waiting for closed.
  connections_.erase(found);
}

void Responder::ended(ui::ConnectionId connection) {
  // Closes only a connection whose call never became complete. One already answered has no entry
  // and is left to finish sending.
  if (connections_.erase(connection) != 0) listener_->close(connection);
}

void Responder::closed(ui::ConnectionId connection) { connections_.erase(connection); }

}  // namespace remote::portmap
