#include "transports/vxi11/vxi11.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "instrument/framing.h"
#include "instrument/session.h"
#include "instrument/text.h"
#include "transports/turn.h"
#include "transports/vxi11/rpc.h"
#include "transports/vxi11/xdr.h"
#include "ui/listener.h"

namespace remote {
namespace {

// The core channel's procedures, and the abort channel's one.
enum Procedure : std::uint32_t {
  kNull = 0,
  kDeviceAbort = 1,
  kCreateLink = 10,
  kDeviceWrite = 11,
  kDeviceRead = 12,
  kDeviceReadStb = 13,
  kDeviceTrigger = 14,
  kDeviceClear = 15,
  kDeviceRemote = 16,
  kDeviceLocal = 17,
  kDeviceLock = 18,
  kDeviceUnlock = 19,
  kDeviceEnableSrq = 20,
  kDeviceDocmd = 22,
  kDestroyLink = 23,
  kCreateIntrChan = 25,
  kDestroyIntrChan = 26,
};

// The device's error codes.
enum DeviceError : std::uint32_t {
  kOk = 0,
  kDeviceNotAccessible = 3,
  kInvalidLink = 4,
  kNotSupported = 8,
  kOutOfResources = 9,
  kLockedByAnother = 11,
  kNoLockHeld = 12,
  kIoTimeout = 15,
  kAborted = 23,
};

// Device_Flags, and the reasons a read ended.
constexpr std::uint32_t kWaitLock = 1;
constexpr std::uint32_t kEnd = 8;
constexpr std::uint32_t kTermCharSet = 128;
constexpr std::uint32_t kReasonRequestCount = 1;
constexpr std::uint32_t kReasonChar = 2;
constexpr std::uint32_t kReasonEnd = 4;

// The longest record taken: a write of a whole 64 KiB message and its headers. A record marked
// longer closes its connection.
constexpr std::size_t kMaxRecord = 64 * 1024 + 1024;
// What a link asks its clients to send in one write at most.
constexpr std::uint32_t kMaxRecvSize = 16 * 1024;
// Links in all (each is a session, as a raw client is) and connections per channel.
constexpr std::size_t kMaxLinks = 16;
constexpr std::size_t kMaxConnections = 16;
// A longest device name taken.
constexpr std::size_t kMaxDeviceName = 256;
// How often a call waiting for the lock looks again.
constexpr std::uint32_t kLockPollMilliseconds = 10;

std::string Results(std::initializer_list<std::uint32_t> values) {
  std::string out;
  xdr::Writer w(out);
  for (std::uint32_t v : values) w.u32(v);
  return out;
}

std::string ErrorResult(std::uint32_t error) { return Results({error}); }

}  // namespace

class Vxi11Server::Impl {
 public:
  Impl(ui::Application& application, Instrument& instrument)
      : application_(application), instrument_(instrument) {
    // After every event of the loop: links held for a scan that has ended go back in line.
    watcher_ = application_.addWatcher([this] {
      if (held_.empty()) return;
      try {
        for (auto it = held_.begin(); it != held_.end();) {
          Link* l = link(*it);
          if (l != nullptr && l->session->held()) {
            ++it;
            continue;
          }
          if (l != nullptr) ready_.push_back(*it);
          it = held_.erase(it);
        }
        schedule();
      } catch (...) {
        // The loop cannot take a task now: the next event looks again.
      }
    });
  }
  ~Impl() {
    application_.removeWatcher(watcher_);
    core_.reset();  // no event follows
    abort_.reset();
    alive_.reset();  // the lock's timers still posted find the server gone
  }

  void listen(const std::string& host) {
    core_.reset();
    abort_.reset();
    channels_[0].clear();
    channels_[1].clear();
    links_.clear();
    ready_.clear();
    host_.clear();
    corePort_ = abortPort_ = 0;
    abort_ = application_.listen(host, 0, abortEvents_);
    try {
      core_ = application_.listen(host, 0, coreEvents_);
    } catch (...) {
      abort_.reset();
      throw;
    }
    host_ = host;
    corePort_ = core_->port();
    abortPort_ = abort_->port();
  }

  const std::string& host() const { return host_; }
  std::uint16_t corePort() const { return corePort_; }
  std::uint16_t abortPort() const { return abortPort_; }

 private:
  enum Channel { kCore = 0, kAbort = 1 };
  using ConnectionId = ui::ConnectionId;
  using LinkId = std::uint32_t;
  // What a call answers when it cannot be carried out: its results for a device error.
  using ErrorResults = std::function<std::string(std::uint32_t error)>;

  struct Connection {
    rpc::RecordReader reader{kMaxRecord};
    std::string rest;       // received bytes not taken yet, since a record waits
    bool busy = false;      // a call is under way: nothing more is read until it is answered
    bool paused = false;    // reading is paused
    bool pumping = false;   // its records are being taken
    bool ended = false;     // the peer sends nothing more
    std::uint32_t xid = 0;  // the call under way
    std::vector<LinkId> links;
    // A call waiting for the lock: its link, what it answers on timeout or abort, the waits
    // left, and a number that tells a timer of an earlier wait from this one's.
    LinkId waitLink = 0;
    ErrorResults waitError;
    std::uint32_t waitLeft = 0;
    std::uint64_t waitSerial = 0;
  };

  struct Link {
    ConnectionId connection = 0;
    std::unique_ptr<Session> session;
    std::string message;              // the program message so far, until a write with END
    bool overrun = false;             // the message under way passed the bound and is dropped
    std::deque<std::string> answers;  // the answers of its messages, one per line, unread
    std::size_t readAt = 0;           // bytes of the first answer already read
    std::size_t answerBytes = 0;
    std::uint32_t writeSize = 0;  // the write whose lines run: what it answers when done
  };

  class Events final : public ui::ListenerEvents {
   public:
    Events(Impl& impl, Channel channel) : impl_(impl), channel_(channel) {}
    void connected(ConnectionId id) override { impl_.connected(channel_, id); }
    void received(ConnectionId id, std::string_view bytes) override {
      impl_.received(channel_, id, bytes);
    }
    void ended(ConnectionId id) override { impl_.ended(channel_, id); }
    void closed(ConnectionId id) override { impl_.closed(channel_, id); }

   private:
    Impl& impl_;
    Channel channel_;
  };

  ui::Listener* listener(Channel channel) const {
    return channel == kCore ? core_.get() : abort_.get();
  }
  Connection* find(Channel channel, ConnectionId id) {
    const auto found = channels_[channel].find(id);
    return found == channels_[channel].end() ? nullptr : &found->second;
  }
  Link* link(LinkId id) {
    const auto found = links_.find(id);
    return found == links_.end() ? nullptr : &found->second;
  }
  // The link, when it was made on this connection.
  Link* linkOf(ConnectionId connection, LinkId id) {
    Link* found = link(id);
    return found != nullptr && found->connection == connection ? found : nullptr;
  }

  // --- Connections --------------------------------------------------------------------------

  void connected(Channel channel, ConnectionId id) {
    try {
      if (channels_[channel].size() >= kMaxConnections) {
        listener(channel)->close(id);
        return;
      }
      channels_[channel].emplace(id, Connection{});
    } catch (...) {
      drop(channel, id);
    }
  }

  void received(Channel channel, ConnectionId id, std::string_view bytes) {
    try {
      Connection* c = find(channel, id);
      if (c == nullptr || c->ended) return;
      const std::size_t left = c->reader.feed(bytes);
      if (c->reader.failed()) {
        drop(channel, id);  // a record marked past the bound: nothing after it can be framed
        return;
      }
      c->rest.append(bytes.substr(bytes.size() - left));
      pump(channel, id);
    } catch (...) {
      drop(channel, id);
    }
  }

  void ended(Channel channel, ConnectionId id) {
    Connection* c = find(channel, id);
    if (c == nullptr) return;
    c->ended = true;
    try {
      pump(channel, id);
    } catch (...) {
      drop(channel, id);
    }
  }

  void closed(Channel channel, ConnectionId id) { forget(channel, id); }

  // The connection and its links go; a lock a link held ends with it.
  void forget(Channel channel, ConnectionId id) noexcept {
    Connection* c = find(channel, id);
    if (c == nullptr) return;
    for (LinkId l : c->links) links_.erase(l);
    channels_[channel].erase(id);
    instrument_.sample();
  }

  void drop(Channel channel, ConnectionId id) noexcept {
    forget(channel, id);
    try {
      if (ui::Listener* l = listener(channel)) l->close(id);
    } catch (...) {
      // The connection is forgotten either way.
    }
  }

  // Takes the connection's records in order while no call is under way; reading pauses while
  // one is, so that a connection holds at most one record and one delivery.
  void pump(Channel channel, ConnectionId id) {
    Connection* c = find(channel, id);
    if (c == nullptr || c->pumping) return;
    c->pumping = true;
    while (true) {
      c = find(channel, id);
      if (c == nullptr) return;
      if (c->busy) break;
      std::string record;
      if (!c->reader.take(record)) {
        if (c->rest.empty()) break;
        const std::size_t left = c->reader.feed(c->rest);
        if (c->reader.failed()) {
          drop(channel, id);
          return;
        }
        c->rest.erase(0, c->rest.size() - left);
        continue;
      }
      call(channel, id, record);
    }
    c->pumping = false;
    const bool hold = c->busy || !c->rest.empty();
    if (c->ended && !hold && !c->reader.ready()) {
      // Everything it sent is answered.
      forget(channel, id);
      if (ui::Listener* l = listener(channel)) l->finish(id);
      return;
    }
    if (hold != c->paused && !c->ended) {
      c->paused = hold;
      listener(channel)->setReading(id, !hold);
    }
  }

  // Answers the call under way on the connection and goes on with its next records.
  void complete(Channel channel, ConnectionId id, std::string_view results,
                rpc::Accept status = rpc::Accept::Success) {
    Connection* c = find(channel, id);
    if (c == nullptr || !c->busy) return;
    c->busy = false;
    c->waitLink = 0;
    c->waitError = nullptr;
    ++c->waitSerial;
    send(channel, id, rpc::Record(rpc::AcceptedReply(c->xid, status, results)));
    c = find(channel, id);
    if (c != nullptr && !c->pumping) pump(channel, id);
  }

  void send(Channel channel, ConnectionId id, const std::string& record) {
    ui::Listener* l = listener(channel);
    // A client with a reply unread past the bound stopped reading.
    if (l->unsent(id) > kMaxUnsent) {
      drop(channel, id);
      return;
    }
    l->send(id, record);
  }

  // One call: the RPC header, then the channel's procedure.
  void call(Channel channel, ConnectionId id, std::string_view message) {
    rpc::Call header;
    switch (rpc::ReadCall(message, header)) {
      case rpc::CallHeader::Garbage: drop(channel, id); return;
      case rpc::CallHeader::NotCall: return;
      case rpc::CallHeader::RpcMismatch:
        send(channel, id, rpc::Record(rpc::RpcMismatchReply(header.xid)));
        return;
      case rpc::CallHeader::Call: break;
    }
    Connection* c = find(channel, id);
    c->busy = true;
    c->xid = header.xid;
    const std::uint32_t program = channel == kCore ? kVxi11CoreProgram : kVxi11AbortProgram;
    if (header.program != program) {
      complete(channel, id, {}, rpc::Accept::ProgramUnavailable);
    } else if (header.version != kVxi11Version) {
      c->busy = false;
      send(channel, id,
           rpc::Record(rpc::ProgramMismatchReply(header.xid, kVxi11Version, kVxi11Version)));
    } else if (header.procedure == kNull) {
      complete(channel, id, {});
    } else if (channel == kAbort) {
      if (header.procedure == kDeviceAbort)
        deviceAbort(id, header.arguments);
      else
        complete(channel, id, {}, rpc::Accept::ProcedureUnavailable);
    } else {
      core(id, header.procedure, header.arguments);
    }
  }

  void garbage(ConnectionId id) { complete(kCore, id, {}, rpc::Accept::GarbageArguments); }

  // --- The core channel's procedures ----------------------------------------------------------

  void core(ConnectionId id, std::uint32_t procedure, std::string_view arguments) {
    xdr::Reader in(arguments);
    switch (procedure) {
      case kCreateLink: return createLink(id, in);
      case kDeviceWrite: return deviceWrite(id, in);
      case kDeviceRead: return deviceRead(id, in);
      case kDeviceReadStb:
      case kDeviceClear:
      case kDeviceRemote:
      case kDeviceLocal:
      case kDeviceTrigger: return generic(id, procedure, in);
      case kDeviceLock: return deviceLock(id, in);
      case kDeviceUnlock: return deviceUnlock(id, in);
      case kDestroyLink: return destroyLink(id, in);
      case kDeviceDocmd: return complete(kCore, id, Results({kNotSupported, 0}));
      case kDeviceEnableSrq:
      case kCreateIntrChan:
      case kDestroyIntrChan: return complete(kCore, id, ErrorResult(kNotSupported));
      default: return complete(kCore, id, {}, rpc::Accept::ProcedureUnavailable);
    }
  }

  void createLink(ConnectionId id, xdr::Reader& in) {
    in.i32();  // clientId: nothing to tell clients apart by
    const bool lockDevice = in.boolean();
    const std::uint32_t lockTimeout = in.u32();
    const std::string_view device = in.opaque(kMaxDeviceName);
    if (!in.ok()) return garbage(id);
    const auto refuse = [](std::uint32_t error) { return Results({error, 0, 0, 0}); };
    if (!EqualsIgnoringCase(device, kVxi11Device))
      return complete(kCore, id, refuse(kDeviceNotAccessible));
    Connection* c = find(kCore, id);
    if (links_.size() >= kMaxLinks) return complete(kCore, id, refuse(kOutOfResources));
    const LinkId lid = nextLink_++;
    if (nextLink_ == 0) nextLink_ = 1;
    Link l;
    l.connection = id;
    l.session = std::make_unique<Session>(
        instrument_, "VXI-11 link " + std::to_string(lid) + " from " + core_->peer(id));
    links_.emplace(lid, std::move(l));
    c->links.push_back(lid);
    const auto created = [this, lid] { return Results({kOk, lid, abortPort_, kMaxRecvSize}); };
    if (!lockDevice) return complete(kCore, id, created());
    withLock(
        id, lid, true, lockTimeout,
        [this, id, lid, created] {
          takeLock(lid);
          complete(kCore, id, created());
        },
        [this, id, lid, refuse](std::uint32_t error) {
          destroy(id, lid);
          return refuse(error);
        });
  }

  // The lock is free for the link (withLock waited for that): it takes it.
  void takeLock(LinkId lid) {
    const Session& session = *link(lid)->session;
    instrument_.lock().request(session.id(), session.peer());
    instrument_.sample();
  }

  void destroy(ConnectionId id, LinkId lid) {
    links_.erase(lid);
    if (Connection* c = find(kCore, id))
      c->links.erase(std::remove(c->links.begin(), c->links.end(), lid), c->links.end());
    instrument_.sample();
  }

  void destroyLink(ConnectionId id, xdr::Reader& in) {
    const LinkId lid = in.u32();
    if (!in.ok()) return garbage(id);
    if (linkOf(id, lid) == nullptr) return complete(kCore, id, ErrorResult(kInvalidLink));
    destroy(id, lid);
    complete(kCore, id, ErrorResult(kOk));
  }

  void deviceWrite(ConnectionId id, xdr::Reader& in) {
    const LinkId lid = in.u32();
    in.u32();  // io_timeout: writes never wait for the device
    const std::uint32_t lockTimeout = in.u32();
    const std::uint32_t flags = in.u32();
    const std::string_view data = in.opaque(kMaxRecord);
    if (!in.ok()) return garbage(id);
    const auto refuse = [](std::uint32_t error) { return Results({error, 0}); };
    if (linkOf(id, lid) == nullptr) return complete(kCore, id, refuse(kInvalidLink));
    withLock(
        id, lid, flags & kWaitLock, lockTimeout,
        [this, id, lid, bytes = std::string(data), end = (flags & kEnd) != 0] {
          write(id, lid, bytes, end);
        },
        refuse);
  }

  // A program message may come in several writes; the one with END ends it, and its lines
  // are carried out in the turns of the loop before the write is answered.
  void write(ConnectionId id, LinkId lid, const std::string& bytes, bool end) {
    Link* l = link(lid);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // A message as long as the longest line, with its line end.
    if (!l->overrun && l->message.size() + bytes.size() > kMaxLineLength + 2) {
      l->overrun = true;
      std::string().swap(l->message);
    }
    if (!l->overrun) l->message += bytes;
    if (!end) return complete(kCore, id, Results({kOk, size}));
    std::string message;
    message.swap(l->message);
    std::size_t length = message.size();
    if (length > 0 && message[length - 1] == '\n') --length;
    if (length > 0 && message[length - 1] == '\r') --length;
    if (l->overrun || length > kMaxLineLength) {
      l->overrun = false;
      l->session->status().report(
          kInputBufferOverrun,
          "a message is longer than " + std::to_string(kMaxLineLength) + " bytes");
      return complete(kCore, id, Results({kOk, size}));
    }
    if (message.empty()) return complete(kCore, id, Results({kOk, size}));
    if (message.back() != '\n') message += '\n';
    l->session->feed(message);
    l->writeSize = size;
    ready_.push_back(lid);
    // On an idle server the lines run in this event and the write is answered with it.
    turns_.start();
  }

  void deviceRead(ConnectionId id, xdr::Reader& in) {
    const LinkId lid = in.u32();
    const std::uint32_t requestSize = in.u32();
    in.u32();  // io_timeout: an answer is there at once or never
    const std::uint32_t lockTimeout = in.u32();
    const std::uint32_t flags = in.u32();
    const auto termChar = static_cast<char>(in.u32() & 0xFF);
    if (!in.ok()) return garbage(id);
    const auto refuse = [](std::uint32_t error) { return Results({error, 0, 0}); };
    if (linkOf(id, lid) == nullptr) return complete(kCore, id, refuse(kInvalidLink));
    withLock(
        id, lid, flags & kWaitLock, lockTimeout,
        [this, id, lid, requestSize, flags, termChar, refuse] {
          Link* l = link(lid);
          if (l->answers.empty()) {
            l->session->status().report(kQueryUnterminated, "a read with no answer waiting");
            return complete(kCore, id, refuse(kIoTimeout));
          }
          const std::string& answer = l->answers.front();
          std::size_t n = std::min<std::size_t>(requestSize, answer.size() - l->readAt);
          std::uint32_t reason = 0;
          if (flags & kTermCharSet) {
            const std::size_t at = answer.find(termChar, l->readAt);
            if (at != std::string::npos && at < l->readAt + n) {
              n = at + 1 - l->readAt;
              reason |= kReasonChar;
            }
          }
          if (n == requestSize) reason |= kReasonRequestCount;
          std::string results;
          xdr::Writer w(results);
          w.u32(kOk);
          const bool last = l->readAt + n == answer.size();
          if (last) reason |= kReasonEnd;
          w.u32(reason);
          w.opaque(std::string_view(answer).substr(l->readAt, n));
          l->readAt += n;
          l->answerBytes -= n;
          if (last) {
            l->answers.pop_front();
            l->readAt = 0;
          }
          complete(kCore, id, results);
        },
        refuse);
  }

  // The calls of Device_GenericParms.
  void generic(ConnectionId id, std::uint32_t procedure, xdr::Reader& in) {
    const LinkId lid = in.u32();
    const std::uint32_t flags = in.u32();
    const std::uint32_t lockTimeout = in.u32();
    in.u32();  // io_timeout
    if (!in.ok()) return garbage(id);
    const bool stb = procedure == kDeviceReadStb;
    const auto refuse = [stb](std::uint32_t error) {
      return stb ? Results({error, 0}) : ErrorResult(error);
    };
    if (linkOf(id, lid) == nullptr) return complete(kCore, id, refuse(kInvalidLink));
    switch (procedure) {
      case kDeviceTrigger: return complete(kCore, id, refuse(kNotSupported));
      case kDeviceRemote:
      case kDeviceLocal: return complete(kCore, id, refuse(kOk));  // no front panel to lock out
      default: break;
    }
    withLock(
        id, lid, flags & kWaitLock, lockTimeout,
        [this, id, lid, stb] {
          Link* l = link(lid);
          if (stb) {
            instrument_.sample();
            const std::uint8_t value = l->session->status().statusByte(!l->answers.empty());
            return complete(kCore, id, Results({kOk, value}));
          }
          // Device clear: the link's waiting input and answers go; its registers stay.
          std::string().swap(l->message);
          l->overrun = false;
          l->answers.clear();
          l->readAt = 0;
          l->answerBytes = 0;
          complete(kCore, id, ErrorResult(kOk));
        },
        refuse);
  }

  void deviceLock(ConnectionId id, xdr::Reader& in) {
    const LinkId lid = in.u32();
    const std::uint32_t flags = in.u32();
    const std::uint32_t lockTimeout = in.u32();
    if (!in.ok()) return garbage(id);
    if (linkOf(id, lid) == nullptr) return complete(kCore, id, ErrorResult(kInvalidLink));
    withLock(
        id, lid, flags & kWaitLock, lockTimeout,
        [this, id, lid] {
          takeLock(lid);
          complete(kCore, id, ErrorResult(kOk));
        },
        ErrorResult);
  }

  void deviceUnlock(ConnectionId id, xdr::Reader& in) {
    const LinkId lid = in.u32();
    if (!in.ok()) return garbage(id);
    Link* l = linkOf(id, lid);
    if (l == nullptr) return complete(kCore, id, ErrorResult(kInvalidLink));
    Lock& lock = instrument_.lock();
    if (lock.owner() != l->session->id()) return complete(kCore, id, ErrorResult(kNoLockHeld));
    lock.release(l->session->id());
    instrument_.sample();
    complete(kCore, id, ErrorResult(kOk));
  }

  // --- The lock ----------------------------------------------------------------------------

  // Carries out run when the lock lets the link; otherwise, with wait, looks again every few
  // milliseconds for up to timeout ms, else answers error 11. The connection reads nothing
  // meanwhile, and the window thread never waits.
  void withLock(ConnectionId id, LinkId lid, bool wait, std::uint32_t timeout,
                std::function<void()> run, ErrorResults error) {
    if (!instrument_.lock().refuses(link(lid)->session->id())) return run();
    if (!wait || timeout == 0) return complete(kCore, id, error(kLockedByAnother));
    Connection* c = find(kCore, id);
    c->waitLink = lid;
    c->waitError = std::move(error);
    c->waitLeft = timeout;
    lookAgain(id, ++c->waitSerial, std::move(run));
  }

  void lookAgain(ConnectionId id, std::uint64_t serial, std::function<void()> run) {
    Connection* c = find(kCore, id);
    const std::uint32_t wait = std::min(c->waitLeft, kLockPollMilliseconds);
    c->waitLeft -= wait;
    std::weak_ptr<int> alive = alive_;
    application_.postAfter(static_cast<int>(wait), [this, alive, id, serial, run] {
      if (alive.expired()) return;
      Connection* c = find(kCore, id);
      // Gone, or the wait was answered already (aborted).
      if (c == nullptr || c->waitSerial != serial || c->waitLink == 0) return;
      try {
        Link* l = link(c->waitLink);
        if (l == nullptr) return;
        if (!instrument_.lock().refuses(l->session->id())) {
          c->waitLink = 0;
          c->waitError = nullptr;
          return run();
        }
        if (c->waitLeft == 0) {
          const ErrorResults error = std::move(c->waitError);
          return complete(kCore, id, error(kLockedByAnother));
        }
        lookAgain(id, serial, run);
      } catch (...) {
        drop(kCore, id);
      }
    });
  }

  // The abort channel: a call waiting for the lock ends with error 23, and so does a write
  // whose line waits at *WAI or *OPC? for the link's scan: that line and the rest of its
  // message are given up, the scan goes on (ABORt on the link ends it). Everything else is
  // carried out at once, so there is nothing else to abort.
  void deviceAbort(ConnectionId id, std::string_view arguments) {
    xdr::Reader in(arguments);
    const LinkId lid = in.u32();
    if (!in.ok()) return complete(kAbort, id, {}, rpc::Accept::GarbageArguments);
    Link* l = link(lid);
    if (l == nullptr) return complete(kAbort, id, ErrorResult(kInvalidLink));
    const ConnectionId owner = l->connection;
    Connection* c = find(kCore, owner);
    if (c != nullptr && c->waitLink == lid && c->waitError) {
      const ErrorResults error = std::move(c->waitError);
      complete(kCore, owner, error(kAborted));
    } else if (held_.count(lid) != 0 && l->session->abandonHeld()) {
      held_.erase(lid);
      complete(kCore, owner, Results({kAborted, 0}));
    }
    complete(kAbort, id, ErrorResult(kOk));
  }

  // --- Turns of the loop ----------------------------------------------------------------------

  void schedule() {
    if (!ready_.empty()) turns_.schedule();
  }

  // A bounded batch of commands, as for raw clients; a link's write is answered once the lines
  // of its message are done.
  void turn() {
    TurnBudget budget;
    while (!ready_.empty() && budget.more()) {
      const LinkId lid = ready_.front();
      Link* l = link(lid);
      if (l == nullptr) {  // its connection went
        ready_.pop_front();
        continue;
      }
      const ConnectionId id = l->connection;
      std::string answer;
      Session::Progress progress;
      try {
        progress = l->session->step(answer, budget.commandsLeft(), budget.done, budget.deadline);
      } catch (...) {
        ready_.pop_front();
        drop(kCore, id);
        continue;
      }
      if (progress != Session::Progress::Idle) ++budget.lines;
      if (!answer.empty()) keep(*l, std::move(answer));
      if (progress == Session::Progress::Held) {
        // A *WAI or *OPC? waits for the link's scan: its write is answered once it has ended.
        held_.insert(lid);
        ready_.pop_front();
        continue;
      }
      if (progress == Session::Progress::Underway || l->session->lines() > 0) continue;
      // The message's last line is done: its write is answered.
      ready_.pop_front();
      try {
        complete(kCore, id, Results({kOk, l->writeSize}));
      } catch (...) {
        drop(kCore, id);
      }
    }
    try {
      schedule();
    } catch (...) {
      // The loop cannot take a task: nothing more can be served than what the next bytes bring.
    }
  }

  // Answers wait to be read up to a bound; a line's answers past it are lost with -223.
  void keep(Link& l, std::string answer) {
    if (l.answerBytes + answer.size() > kMaxUnsent) {
      l.session->status().report(kTooMuchData, "the answers waiting to be read are limited to " +
                                                   std::to_string(kMaxUnsent) + " bytes");
      return;
    }
    l.answerBytes += answer.size();
    l.answers.push_back(std::move(answer));
  }

  ui::Application& application_;
  Instrument& instrument_;  // outlives the links' sessions
  Events coreEvents_{*this, kCore};
  Events abortEvents_{*this, kAbort};
  std::map<LinkId, Link> links_;
  std::map<ConnectionId, Connection> channels_[2];
  std::unique_ptr<ui::Listener> core_;
  std::unique_ptr<ui::Listener> abort_;
  std::deque<LinkId> ready_;  // links whose message's lines wait, in arrival order
  std::set<LinkId> held_;     // links whose line waits for their scan
  int watcher_ = 0;
  LinkId nextLink_ = 1;
  std::string host_;
  std::uint16_t corePort_ = 0;
  std::uint16_t abortPort_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for the lock's timers
  Turns turns_{application_, [this] { turn(); }};
};

Vxi11Server::Vxi11Server(ui::Application& application, Instrument& instrument)
    : impl_(std::make_unique<Impl>(application, instrument)) {}

Vxi11Server::~Vxi11Server() = default;

void Vxi11Server::listen(const std::string& host) { impl_->listen(host); }
const std::string& Vxi11Server::host() const { return impl_->host(); }
std::uint16_t Vxi11Server::corePort() const { return impl_->corePort(); }
std::uint16_t Vxi11Server::abortPort() const { return impl_->abortPort(); }

std::string Vxi11Resource(const std::string& host) {
  return "TCPIP::" + host + "::" + kVxi11Device + "::INSTR";
}

}  // namespace remote
