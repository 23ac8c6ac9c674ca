// One connection's HTTP/1.1 requests, read by llhttp: bytes in, whole requests out, one at a
// time. Every byte of a request counts against a bound: the head, the body, and a chunked
// body's framing (chunk sizes, their extensions, the trailer fields). A request that breaks the
// framing, gives a field line the protocol refuses, repeats a field that must come once, or
// asks for what this server does not do ends the connection with the status that says why.
// Only the head's fields are the request's: trailer fields after a chunked body are read and
// dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace remote::http {

// A request's head, the request line and every header field, at most.
inline constexpr std::size_t kMaxHead = 8 * 1024;
// A request's body at most; a page's action is a few dozen bytes.
inline constexpr std::size_t kMaxBody = 16 * 1024;
// A chunked body's framing at most: its chunk-size lines with their extensions and line ends,
// and the trailer fields.
inline constexpr std::size_t kMaxFraming = 4 * 1024;
// Every byte of one request at most, as received.
inline constexpr std::size_t kMaxRequest = kMaxHead + kMaxBody + kMaxFraming;

struct Request {
  std::string method;  // "GET", "POST", "HEAD"
  // The target's origin form, "/", "/events?x=1"; for an absolute-form target
  // ("http://127.0.0.1:8080/x") its path and query, "/x".
  std::string target;
  // The host the request names, in the form "name[:port]": an absolute-form target's
  // authority, otherwise the Host field's value; empty when the request has no Host field.
  std::string host;
  bool hostGiven = false;  // the head has a Host field
  bool absolute = false;   // the target came in absolute form
  std::string scheme;      // an absolute-form target's scheme, lower case ("http")
  // Header fields of the head in arrival order, names in lower case, values without
  // surrounding blanks.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int minor = 1;          // HTTP/1.minor
  bool keepAlive = true;  // the connection may carry another request after this one

  // The value of the first field of that (lower-case) name; nullptr when there is none.
  const std::string* header(std::string_view name) const;
  // The target's path, without the query.
  std::string path() const { return target.substr(0, target.find('?')); }
};

class RequestReader {
 public:
  RequestReader();
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  enum class State {
    More,      // a request is still coming
    Complete,  // a whole request waits in request(); the bytes after it are kept
    Failed,    // the stream cannot be read on: answer failure() and close
  };
  // Takes bytes in the order received. Once a request is complete, nothing more is read until
  // next(); bytes fed meanwhile are kept.
  State feed(std::string_view bytes);
  // Lets go of the complete request and reads on in the bytes kept.
  State next();
  State state() const { return state_; }
  const Request& request() const { return request_; }
  // The status that ends a failed stream: 400, 413 (body or framing), 417 (an expectation not
  // met), 431 (head), 501 (a transfer coding or method not served), 505 (version).
  int failure() const { return failure_; }
  // Why, in a sentence for the answer's body.
  const std::string& failureText() const { return failureText_; }
  // Whether part of a request has arrived and it is not complete yet.
  bool partial() const { return started_ && state_ == State::More; }
  // Bytes kept after the complete request, waiting for next().
  std::size_t kept() const { return kept_.size(); }
  // True once for a request whose head asked to be told to send its body ("Expect:
  // 100-continue") while the body has not come whole yet: the server answers 100 Continue.
  bool takeContinue();

 private:
  struct Parser;
  friend struct Parser;
  State run(std::string_view bytes);
  int fail(int status, std::string text);
  // Whether a line end lies between the current field's name and at, in the bytes at hand.
  bool lineEndBefore(const char* at) const;

  std::unique_ptr<Parser> parser_;
  State state_ = State::More;
  int failure_ = 0;
  std::string failureText_;
  bool started_ = false;
  bool inBody_ = false;  // the head is complete: fields now are trailer fields
  bool continueWanted_ = false;
  std::size_t head_ = 0;     // bytes of the head
  std::size_t framing_ = 0;  // bytes of a chunked body's framing
  std::size_t taken_ = 0;    // every byte of the request so far, as received
  bool inValue_ = false;
  // Where the current field value's last piece ended, to tell a value that arrived in pieces
  // from one folded over lines.
  const char* valueEnd_ = nullptr;
  std::uint64_t valueRun_ = 0;
  bool valueAtRunEnd_ = false;
  // Where the current field's name ended; whether its value has not begun after the colon,
  // and whether a line end came meanwhile in bytes no longer at hand.
  const char* fieldEnd_ = nullptr;
  std::uint64_t fieldRun_ = 0;
  bool beforeValue_ = false;
  bool lineEndBeforeValue_ = false;
  std::uint64_t run_ = 0;  // llhttp_execute calls, counted
  const char* runBegin_ = nullptr;
  const char* runEnd_ = nullptr;
  Request request_;
  std::string kept_;
};

}  // namespace remote::http
