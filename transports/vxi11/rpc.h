// ONC RPC version 2 over TCP: record marking (a record is fragments, each behind a 4-byte
// header whose top bit marks the last one), the call header that a server reads and the reply
// it sends, and the call and reply of a client. Credentials are taken as they come and not
// checked (AUTH_NONE is what every client of this program sends); replies carry AUTH_NONE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace remote::rpc {

inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::uint32_t kCall = 0;
inline constexpr std::uint32_t kReply = 1;
// The longest credential or verifier body the protocol allows.
inline constexpr std::size_t kMaxAuthBody = 400;

// Why a call was not carried out (accept_stat); Success when it was.
enum class Accept : std::uint32_t {
  Success = 0,
  ProgramUnavailable = 1,  // PROG_UNAVAIL
  ProgramMismatch = 2,     // PROG_MISMATCH: the versions served follow
  ProcedureUnavailable = 3,
  GarbageArguments = 4,
  SystemError = 5,
};

// Reassembles the records of one connection's byte stream. A record is held only up to
// maxRecord bytes: a fragment that would make it longer fails the stream, and the connection
// should be closed, since nothing after it can be framed.
class RecordReader {
 public:
  explicit RecordReader(std::size_t maxRecord) : maxRecord_(maxRecord) {}
  // Takes bytes in the order received; returns the bytes of bytes that were not taken because a
  // complete record already waits (feed again after take), so that at most one record waits.
  std::size_t feed(std::string_view bytes);
  // The complete record, if one waits; it is moved out.
  bool take(std::string& record);
  bool failed() const { return failed_; }
  bool ready() const { return ready_; }
  // Bytes held: the waiting record and the one coming.
  std::size_t held() const { return record_.size() + header_.size(); }

 private:
  std::size_t maxRecord_;
  std::string record_;  // the record so far
  std::string header_;  // a fragment header still arriving
  std::size_t fragmentLeft_ = 0;
  bool inFragment_ = false;
  bool last_ = false;   // the fragment under way is the record's last
  bool ready_ = false;  // record_ is complete
  bool failed_ = false;
};

// A record of one fragment holding message.
std::string Record(std::string_view message);

// The call header, as a server reads it.
struct Call {
  std::uint32_t xid = 0;
  std::uint32_t program = 0;
  std::uint32_t version = 0;
  std::uint32_t procedure = 0;
  std::string_view arguments;  // a view into the message
};

enum class CallHeader {
  Call,         // a call: answer it
  NotCall,      // a reply or no message type: ignore it
  RpcMismatch,  // an RPC version other than 2: answer RpcMismatchReply
  Garbage,      // too short to read its header: close the connection, there is no xid to answer
};
CallHeader ReadCall(std::string_view message, Call& call);

// The messages of replies, without record marking.
// A call that was carried out (Success), or why not (ProgramUnavailable, ProcedureUnavailable,
// GarbageArguments, SystemError); results go after the accept status.
std::string AcceptedReply(std::uint32_t xid, Accept status, std::string_view results = {});
// PROG_MISMATCH with the lowest and highest version served.
std::string ProgramMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high);
// MSG_DENIED, RPC_MISMATCH: this server speaks RPC version 2 only.
std::string RpcMismatchReply(std::uint32_t xid);

// A client's call message, AUTH_NONE, without record marking.
std::string CallMessage(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                        std::uint32_t procedure, std::string_view arguments);
// A reply as a client reads it: true when it is the reply to xid and was accepted; status and
// results (a view into message) then say how it went.
bool ReadReply(std::string_view message, std::uint32_t xid, Accept& status,
               std::string_view& results);

}  // namespace remote::rpc
