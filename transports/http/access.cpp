/*
 * Decides who may change the instrument over HTTP and runs logins. A login passes the cheap
 * refusals first, then its password is compared on a background task, and a repeating timer
 * collects finished checks, counts the attempt and answers through the caller's callback. Checks,
 * sessions and attempt counts are touched outside the background work, which writes only its own
 * result.
 */
#include "transports/http/access.h"

#include <algorithm>

#include "transports/http/json.h"

namespace remote::http {

// One login under way. It is held by pointer, so its address stays the same for the background
// work while the list of checks grows or shrinks.
struct Access::Check {
  std::string address;
  std::string password;
  std::function<void(AccessAnswer)> done;
  bool right = false;  // written by the work, read once it is done
  std::unique_ptr<ui::Background> work;
  ~Check() {
    work.reset();  // the work ends before what it reads goes
    std::fill(password.begin(), password.end(), '\0');
  }
};

Access::Access(ui::Application& application, std::function<long long()> milliseconds,
               std::function<bool(const std::string&, const std::string&)> matches,
               std::function<std::string(std::size_t)> random)
    : application_(application),
      matches_(std::move(matches)),
      logins_(std::move(milliseconds), std::move(random)) {}

// Defined here because deleting the pending checks needs the complete Check type.
Access::~Access() = default;

// With a password set, a valid session is needed even from loopback. Without one, changes are open
// only as long as the page is not served beyond loopback.
bool Access::MayChange(const Request& request) const {
  if (passwordSet()) return logins_.valid(request);
  return !beyondLoopback_;
}

std::string Access::refusal() const {
  return passwordSet() ? "Log in with the instrument's password to change it"
                       : "This page only shows the instrument: no password is set";
}

std::string Access::PageBlock(const Request& request) const {
  if (passwordSet() && logins_.valid(request))
    return R"(<form id="access" class="access" data-access="in">
<button type="submit" id="logout">Log out</button>
</form>
)";
  if (passwordSet())
    return R"(<form id="access" class="access" data-access="login">
<label for="password">Password</label>
<input id="password" type="password" autocomplete="current-password" required>
<button type="submit" id="login">Log in</button>
<span id="access-status" role="status"></span>
</form>
)";
  if (beyondLoopback_)
    return R"(<p id="access" class="access" data-access="view">This page only shows the instrument. To change it from here, set a password on the instrument's machine with <code>karven --set-web-password</code> and start KARVEN again.</p>
)";
  // No password and loopback only: changes are open, so there is nothing to log in to.
  return {};
}

void Access::login(const Request& request, const std::string& address,
                   std::function<void(AccessAnswer)> done) {
  if (!passwordSet()) {
    done({403, {}, "No password is set: set one with --set-web-password"});
    return;
  }
  // Asked before the body is read, so an address that must wait starts no check.
  const int wait = logins_.waitSeconds(address);
  if (wait > 0) {
    done({429, "Retry-After: " + std::to_string(wait) + "\r\n",
          "Too many wrong passwords: try again in " + std::to_string(wait) + " s"});
    return;
  }
  const auto members = ReadFlatObject(request.body);
  const JsonValue* password = nullptr;
  if (members) {
    const auto found = members->find("password");
    if (found != members->end() && found->second.isString) password = &found->second;
  }
  if (password == nullptr) {
    done({400, {}, "A login is a JSON object with the password"});
    return;
  }
  // One check at a time for an address, and a few at once in all.
  bool busy = checks_.size() >= kMaxChecks;
  // An attempt is counted only when its check ends. Without this test, several logins sent
  // together from one address would all pass the wait above before the first wrong one counted.
  for (const auto& check : checks_) busy = busy || check->address == address;
  if (busy) {
    done({429, "Retry-After: 1\r\n", "A login is being checked: try again in 1 s"});
    return;
  }
  auto check = std::make_unique<Check>();
  check->address = address;
  check->password = password->text;
  check->done = std::move(done);
  Check* running = check.get();
  // Copied, so that the work reads nothing of this object from its own thread.
  const std::string record = record_;
  const auto matches = matches_;
  check->work = ui::RunInBackground(
      [running, record, matches] { running->right = matches(record, running->password); });
  checks_.push_back(std::move(check));
  poll();
}

void Access::poll() {
  // One timer at a time; it is set again after each round until no check is left.
  if (polling_ || checks_.empty()) return;
  polling_ = true;
  // Expires with this object, so a timer that fires afterwards returns before touching a member.
  std::weak_ptr<int> alive = alive_;
  application_.postAfter(kCheckPollMilliseconds, [this, alive] {
    if (alive.expired()) return;
    polling_ = false;
    std::vector<std::unique_ptr<Check>> ended;
    for (auto it = checks_.begin(); it != checks_.end();) {
      if ((*it)->work->done()) {
        ended.push_back(std::move(*it));
        it = checks_.erase(it);
      } else {
        ++it;
      }
    }
    // Set before the answers go out. The ended checks have already left checks_, so a callback
    // that starts another login cannot disturb the loop below.
    poll();
    for (const auto& check : ended) {
      // Counted first, so that the wait asked for below includes this attempt.
      logins_.tried(check->address, check->right);
      try {
        if (check->right) {
          check->done({204, SetCookieLine(logins_.open(), secure_), {}});
        } else {
          const int wait = logins_.waitSeconds(check->address);
          check->done({401, wait > 0 ? "Retry-After: " + std::to_string(wait) + "\r\n" : "",
                       "The password is wrong"});
        }
      } catch (...) {
        // An answer that cannot go out is its connection's loss only.
      }
    }
  });
}

AccessAnswer Access::logout(const Request& request) {
  logins_.close(request);
  return {204, ClearCookieLine(secure_), {}};
}

std::string PeerAddress(const std::string& peer) {
  if (!peer.empty() && peer.front() == '[') return peer.substr(1, peer.find(']') - 1);
  return peer.substr(0, peer.rfind(':'));
}

}  // namespace remote::http
