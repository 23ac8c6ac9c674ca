/*
 * Keeps two tables in memory: open sessions by token, and wrong tries by address. A login asks
 * waitSeconds, reports its result through tried, and on success calls open for a token that
 * SetCookieLine sends to the browser. Later requests bring it back in a cookie, which valid and
 * close look up. Both tables are bounded and make room by dropping their oldest entry. There is no
 * locking, so calls must not overlap.
 */
#include "transports/http/logins.h"

#include <algorithm>

namespace remote::http {
namespace {

constexpr std::size_t kTokenBytes = 32;

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    // Unsigned, since a negative char would index outside kDigits.
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Equal in a time that depends on the lengths only: a guess learns nothing from how soon a
// comparison stopped.
bool Same(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace

Logins::Logins(std::function<long long()> milliseconds,
               std::function<std::string(std::size_t)> random)
    : clock_(std::move(milliseconds)), random_(std::move(random)) {}

// Only reports the wait: tried does not enforce it, so the caller has to ask before it checks a
// password.
int Logins::waitSeconds(const std::string& address) const {
  const auto found = guessers_.find(address);
  if (found == guessers_.end() || found->second.wrong < kFreeTries) return 0;
  // The fifth wrong try waits 1 second, the sixth 2, the seventh 4. Six doublings give 64, already
  // over the 60 second limit, so the cap loses nothing and keeps the shift small however high the
  // count goes.
  const int doublings = std::min(found->second.wrong - kFreeTries, 6);
  const long long wait = std::min<long long>(static_cast<long long>(kFirstWaitSeconds) << doublings,
                                             kLongestWaitSeconds) *
                         1000;
  const long long left = found->second.last + wait - clock_();
  // Rounded up because 0 means go ahead: 300 ms left gives 1, and 1001 ms gives 2.
  return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

void Logins::tried(const std::string& address, bool right) {
  if (right) {
    guessers_.erase(address);
    return;
  }
  // Only a new address needs room; one already listed is counted without pushing another out.
  if (guessers_.count(address) == 0 && guessers_.size() >= kMaxGuessers) {
    const auto oldest = std::min_element(
        guessers_.begin(), guessers_.end(),
        [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    guessers_.erase(oldest);
  }
  Guesser& guesser = guessers_[address];
  ++guesser.wrong;
  guesser.last = clock_();
}

void Logins::expire() {
  const long long now = clock_();
  std::erase_if(sessions_, [now](const Session& session) {
    return now - session.opened >= kSessionMilliseconds;
  });
}

std::string Logins::open() {
  // Ended sessions go first, so they do not cost a live one its place. Sessions are appended as
  // they open, so the front one is the oldest.
  expire();
  if (sessions_.size() >= kMaxSessions) sessions_.erase(sessions_.begin());
  const std::string bytes = random_(kTokenBytes);
  // A short result would make a token easier to guess, and valid would refuse its length anyway.
  if (bytes.size() != kTokenBytes) throw std::runtime_error("no random numbers for a session");
  sessions_.push_back({Hex(bytes), clock_()});
  return sessions_.back().token;
}

// Checks the age itself, because ended sessions stay in the list until the next open.
bool Logins::valid(const Request& request) const {
  const std::string token = Cookie(request);
  if (token.size() != 2 * kTokenBytes) return false;
  const long long now = clock_();
  bool found = false;
  // Every session is compared, whichever matches.
  for (const Session& session : sessions_)
    if (Same(session.token, token) && now - session.opened < kSessionMilliseconds) found = true;
  return found;
}

// Without a cookie the token is empty and equals no stored one, so nothing is closed.
void Logins::close(const Request& request) {
  const std::string token = Cookie(request);
  std::erase_if(sessions_, [&](const Session& session) { return Same(session.token, token); });
}

std::string Logins::Cookie(const Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (name != "cookie") continue;
    std::size_t at = 0;
    while (at < value.size()) {
      // The last pair has no semicolon; find then gives npos, which min turns into the end of the
      // value.
      const std::size_t end = std::min(value.find(';', at), value.size());
      std::string pair = value.substr(at, end - at);
      const std::size_t start = pair.find_first_not_of(' ');
      pair = start == std::string::npos ? std::string() : pair.substr(start);
      // The equals sign belongs to the prefix, so a cookie whose name merely begins the same way
      // does not match.
      const std::string prefix = std::string(kSessionCookie) + "=";
      if (pair.compare(0, prefix.size(), prefix) == 0) {
        std::string token = pair.substr(prefix.size());
        while (!token.empty() && token.back() == ' ') token.pop_back();
        return token;
      }
      at = end + 1;
    }
  }
  return {};
}

// Max-Age is in seconds, 43200 for the 12 hours, so browser and server drop the session at about
// the same time. HttpOnly hides the token from page scripts.
std::string SetCookieLine(const std::string& token, bool secure) {
  return std::string("Set-Cookie: ") + kSessionCookie + "=" + token +
         "; Path=/; Max-Age=" + std::to_string(kSessionMilliseconds / 1000) +
         "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "") + "\r\n";
}

// Name and Path must match those of SetCookieLine, or the browser keeps the old cookie; Max-Age=0
// makes it drop the cookie at once.
std::string ClearCookieLine(bool secure) {
  return std::string("Set-Cookie: ") + kSessionCookie +
         "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "") + "\r\n";
}

}  // namespace remote::http
