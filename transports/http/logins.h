// Who may change the instrument from its page: the sessions that logged in with the password,
// and the back-off of an address that keeps guessing. Sessions live in memory only, so every
// session ends with the program.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "transports/http/request_reader.h"

namespace remote::http {

// The session cookie's name.
inline constexpr const char* kSessionCookie = "karven_session";
// A session ends this long after its login.
inline constexpr long long kSessionMilliseconds = 12LL * 3600 * 1000;
// Sessions open at once, at most; a further login ends the oldest.
inline constexpr std::size_t kMaxSessions = 64;
// Wrong passwords an address may give before it must wait, and how long it waits then: the
// first wait, doubled with every further wrong one, up to the longest.
inline constexpr int kFreeTries = 5;
inline constexpr int kFirstWaitSeconds = 1;
inline constexpr int kLongestWaitSeconds = 60;
// Addresses whose wrong tries are remembered, at most; the one seen longest ago goes first.
inline constexpr std::size_t kMaxGuessers = 1024;

class Logins {
 public:
  // milliseconds: the clock that ages sessions and waits; random(n): n bytes from the
  // system's generator.
  Logins(std::function<long long()> milliseconds, std::function<std::string(std::size_t)> random);

  // The seconds that address must still wait before its next try, rounded up; 0: it may try.
  int waitSeconds(const std::string& address) const;
  // A try from address: a wrong one counts towards its wait, a right one ends it.
  void tried(const std::string& address, bool right);

  // A new session; returns the cookie's value (128 random bits and more, in hex).
  std::string open();
  // Whether the request carries the cookie of a session that has not ended.
  bool valid(const Request& request) const;
  // Ends the request's session, if it has one.
  void close(const Request& request);
  std::size_t sessions() const { return sessions_.size(); }

  // The value of the session cookie in a request's Cookie fields; empty when there is none.
  static std::string Cookie(const Request& request);

 private:
  struct Session {
    std::string token;
    long long opened;
  };
  struct Guesser {
    int wrong = 0;
    long long last = 0;  // the time of the last wrong try
  };
  void expire();

  std::function<long long()> clock_;
  std::function<std::string(std::size_t)> random_;
  std::vector<Session> sessions_;
  std::map<std::string, Guesser> guessers_;
};

// The header line that sets a new session's cookie; secure: the page is served over HTTPS.
std::string SetCookieLine(const std::string& token, bool secure);
// The header line that ends the cookie in the browser.
std::string ClearCookieLine(bool secure);

}  // namespace remote::http
