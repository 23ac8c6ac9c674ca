/*
 * Frames, builds and reads ONC RPC messages for both a server and a client. Incoming stream bytes
 * go through RecordReader, which joins fragments into a record for ReadCall or ReadReply to take
 * apart; outgoing messages are built bare, and Record adds the fragment header for a stream. feed
 * and take alternate, since feed stops at a complete record until take has removed it. The views
 * that the two readers hand out point into the message, which must outlive them.
 */
#include "transports/vxi11/rpc.h"

#include <algorithm>

#include "transports/vxi11/xdr.h"

namespace remote::rpc {

namespace {

constexpr std::uint32_t kLastFragment = 0x80000000u;
constexpr std::uint32_t kAuthNone = 0;
constexpr std::uint32_t kAccepted = 0;
constexpr std::uint32_t kDenied = 1;
constexpr std::uint32_t kRpcMismatch = 0;

// A flavour and an empty body, whose length word is still sent: eight bytes in all.
void AuthNone(xdr::Writer& out) {
  out.u32(kAuthNone);
  out.opaque({});
}

void SkipAuth(xdr::Reader& in) {
  in.u32();  // the flavour
  in.opaque(kMaxAuthBody);
}

void ReplyHeader(xdr::Writer& out, std::uint32_t xid) {
  out.u32(xid);
  out.u32(kReply);
}

}  // namespace

std::size_t RecordReader::feed(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && !ready_ && !failed_) {
    if (!inFragment_) {
      // The header itself may arrive in pieces: with three bytes held, only one more is taken
      // here.
      const std::size_t need = std::min<std::size_t>(4 - header_.size(), bytes.size() - at);
      header_.append(bytes.substr(at, need));
      at += need;
      if (header_.size() < 4) break;
      const auto* p = reinterpret_cast<const unsigned char*>(header_.data());
      const std::uint32_t mark = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                 (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
      header_.clear();
      // The top bit is the flag and the other 31 are the length: 0x80000028 is a last fragment of
      // 40 bytes.
      last_ = (mark & kLastFragment) != 0;
      fragmentLeft_ = mark & ~kLastFragment;
      // record_ never exceeds maxRecord_, so the subtraction cannot wrap, whereas adding the
      // marked length to the size might on a 32-bit size_t. With a bound of 1024 and 1000 bytes
      // held, 24 more pass and 25 fail.
      if (fragmentLeft_ > maxRecord_ - record_.size()) {
        // Marked longer than the bound: nothing after it can be trusted.
        failed_ = true;
        record_.clear();
        record_.shrink_to_fit();
        break;
      }
      inFragment_ = true;
    }
    const std::size_t take = std::min(fragmentLeft_, bytes.size() - at);
    record_.append(bytes.substr(at, take));
    at += take;
    fragmentLeft_ -= take;
    // Also reached for a fragment of length 0, so an empty last fragment completes the record at
    // once.
    if (fragmentLeft_ == 0) {
      inFragment_ = false;
      if (last_) ready_ = true;
    }
  }
  return failed_ ? 0 : bytes.size() - at;
}

bool RecordReader::take(std::string& record) {
  if (!ready_) return false;
  record = std::move(record_);
  // A moved-from string has no specified content, and feed measures the next record against the
  // bound by this size.
  record_.clear();
  // A record that needed a large buffer gives it back.
  if (record_.capacity() > 64 * 1024) record_.shrink_to_fit();
  ready_ = false;
  return true;
}

std::string Record(std::string_view message) {
  std::string out;
  out.reserve(message.size() + 4);
  // The length shares its word with the flag, so a message must stay below 2 GiB; 28 bytes give
  // 0x8000001C.
  xdr::Writer(out).u32(kLastFragment | static_cast<std::uint32_t>(message.size()));
  out.append(message);
  return out;
}

CallHeader ReadCall(std::string_view message, Call& call) {
  xdr::Reader in(message);
  // Stored before anything is judged, because RpcMismatchReply needs it from a call that is
  // otherwise not read.
  call.xid = in.u32();
  const std::uint32_t type = in.u32();
  if (!in.ok()) return CallHeader::Garbage;
  if (type != kCall) return CallHeader::NotCall;
  const std::uint32_t version = in.u32();
  if (!in.ok()) return CallHeader::Garbage;
  if (version != kVersion) return CallHeader::RpcMismatch;
  call.program = in.u32();
  call.version = in.u32();
  call.procedure = in.u32();
  SkipAuth(in);  // credentials
  SkipAuth(in);  // verifier
  if (!in.ok()) return CallHeader::Garbage;
  call.arguments = in.rest();
  return CallHeader::Call;
}

std::string AcceptedReply(std::uint32_t xid, Accept status, std::string_view results) {
  std::string out;
  xdr::Writer w(out);
  ReplyHeader(w, xid);
  w.u32(kAccepted);
  AuthNone(w);
  w.u32(static_cast<std::uint32_t>(status));
  // Results are already XDR and follow the status directly, with no length before them.
  out.append(results);
  return out;
}

std::string ProgramMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high) {
  std::string out;
  xdr::Writer w(out);
  ReplyHeader(w, xid);
  w.u32(kAccepted);
  AuthNone(w);
  w.u32(static_cast<std::uint32_t>(Accept::ProgramMismatch));
  w.u32(low);
  w.u32(high);
  return out;
}

std::string RpcMismatchReply(std::uint32_t xid) {
  std::string out;
  xdr::Writer w(out);
  ReplyHeader(w, xid);
  // A denied reply carries no verifier, so AuthNone is left out here; the two versions at the end
  // are the lowest and highest served.
  w.u32(kDenied);
  w.u32(kRpcMismatch);
  w.u32(kVersion);
  w.u32(kVersion);
  return out;
}

std::string CallMessage(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                        std::uint32_t procedure, std::string_view arguments) {
  std::string out;
  xdr::Writer w(out);
  w.u32(xid);
  w.u32(kCall);
  w.u32(kVersion);
  w.u32(program);
  w.u32(version);
  w.u32(procedure);
  AuthNone(w);
  AuthNone(w);
  out.append(arguments);
  return out;
}

bool ReadReply(std::string_view message, std::uint32_t xid, Accept& status,
               std::string_view& results) {
  xdr::Reader in(message);
  const std::uint32_t got = in.u32();
  const std::uint32_t type = in.u32();
  const std::uint32_t replyStatus = in.u32();
  // Denied replies stop here, as their layout differs from the verifier and status read next.
  if (!in.ok() || got != xid || type != kReply || replyStatus != kAccepted) return false;
  SkipAuth(in);
  // A status that Accept does not name is kept as its number, so callers should compare with
  // Success and not list the failures.
  status = static_cast<Accept>(in.u32());
  if (!in.ok()) return false;
  results = in.rest();
  return true;
}

}  // namespace remote::rpc
