// Who may change the instrument through its page. With a password set, only a browser that
// logged in with it; without one, a page on loopback as ever, and a page beyond loopback only
// shows. Logins are checked off the window thread, so a burst of them never stalls the
// operator, the raw clients or the other pages.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transports/http/logins.h"
#include "transports/http/request_reader.h"
#include "ui/background.h"
#include "ui/ui.h"

namespace remote::http {

// Passwords being checked at once, at most; a further login is asked to come back.
inline constexpr std::size_t kMaxChecks = 4;
// How often the window thread looks whether a check has ended.
inline constexpr int kCheckPollMilliseconds = 5;

// An answer of the login's own: its status, further header lines (each ending in CR LF), and a
// line of text.
struct AccessAnswer {
  int status = 204;
  std::string extra;
  std::string text;
};

class Access {
 public:
  // matches(record, password): whether password is the record's (the slow hash, run off the
  // window thread); random(n): n bytes from the system's generator.
  Access(ui::Application& application, std::function<long long()> milliseconds,
         std::function<bool(const std::string&, const std::string&)> matches,
         std::function<std::string(std::size_t)> random);
  ~Access();
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

  // The hash of the password set; empty: none.
  void setPassword(std::string record) { record_ = std::move(record); }
  // beyondLoopback: the page is served on an address other machines reach; secure: over HTTPS.
  void setServed(bool beyondLoopback, bool secure) {
    beyondLoopback_ = beyondLoopback;
    secure_ = secure;
  }
  bool passwordSet() const { return !record_.empty(); }
  bool secure() const { return secure_; }

  // The one check of every action of the page (a channel, a clock, the command box, a
  // setting): whether this request may change the instrument.
  bool MayChange(const Request& request) const;
  // Why an action was refused, for its 403.
  std::string refusal() const;
  // What the page shows of the access, before its controls: the login, the logout, or how to
  // set a password; empty on loopback without one.
  std::string PageBlock(const Request& request) const;

  // POST /login from address (the peer's, without its port), its body {"password":"..."}
  // already read: answers through done, later, from an event of the loop, or at once when
  // nothing is hashed (a body that does not read, a wait, no password set).
  void login(const Request& request, const std::string& address,
             std::function<void(AccessAnswer)> done);
  // POST /logout.
  AccessAnswer logout(const Request& request);

  std::size_t checking() const { return checks_.size(); }
  const Logins& logins() const { return logins_; }

 private:
  struct Check;
  void poll();

  ui::Application& application_;
  std::function<bool(const std::string&, const std::string&)> matches_;
  Logins logins_;
  std::string record_;
  bool beyondLoopback_ = false;
  bool secure_ = false;
  std::vector<std::unique_ptr<Check>> checks_;
  bool polling_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The peer's address of "10.0.0.2:45678" or "[fe80::1]:45678", without its port.
std::string PeerAddress(const std::string& peer);

}  // namespace remote::http
