// One connection's HTTP/1.1 requests, read by llhttp: bytes in, whole requests out, one at a
// time. The head and the body are bounded; a request that breaks the protocol or a bound ends
// the connection with the status that says why.
#pragma once

#include <cstddef>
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

struct Request {
  std::string method;  // "GET", "POST"
  std::string target;  // "/", "/events?x=1"
  // Header fields in arrival order, names in lower case, values without surrounding blanks.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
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
  // The status that ends a failed stream: 400, 413 (body), 431 (head), 505 (version).
  int failure() const { return failure_; }
  // Whether part of a request has arrived and it is not complete yet.
  bool partial() const { return started_ && state_ == State::More; }
  // Bytes kept after the complete request, waiting for next().
  std::size_t kept() const { return kept_.size(); }

 private:
  struct Parser;
  friend struct Parser;
  State run(std::string_view bytes);

  std::unique_ptr<Parser> parser_;
  State state_ = State::More;
  int failure_ = 0;
  bool started_ = false;
  std::size_t head_ = 0;
  bool inValue_ = false;
  Request request_;
  std::string kept_;
};

}  // namespace remote::http
