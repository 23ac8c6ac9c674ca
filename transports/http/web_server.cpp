#include "transports/http/web_server.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "console/StrToInt.h"
#include "instrument/session.h"
#include "transports/http/access_page.h"
#include "transports/http/json.h"
#include "transports/http/panel.h"
#include "transports/tls/password.h"
#include "transports/tls/tls_listener.h"
#include "transports/turn.h"
#include "ui/announcer.h"

namespace remote {
namespace {

using http::PanelState;
using http::Request;
using http::RequestReader;

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 401: return "Unauthorized";
    case 429: return "Too Many Requests";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

// Every answer says: nothing of it may run as anything but what it is, nothing but this
// instrument's own files may load into it, and no other site may frame it.
constexpr const char* kGuards =
    "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

struct Response {
  int status = 200;
  std::string type = "text/plain; charset=utf-8";
  std::string body;
  std::string extra;   // further header lines, each ending in CR LF
  bool close = false;  // the connection ends after it
  bool later = false;  // answered later, from an event of the loop (a login being checked)
};

Response Text(int status, std::string body, bool close = false) {
  Response response;
  response.status = status;
  response.body = std::move(body) + "\n";
  response.close = close;
  return response;
}

std::string Wire(const Response& response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) +
                     "\r\nContent-Type: " + response.type +
                     "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\n" +
                     kGuards + response.extra;
  if (response.close) head += "Connection: close\r\n";
  return head + "\r\n" + response.body;
}

// Whether a host is a loopback address, which only this machine reaches.
bool IsLoopback(const std::string& host) {
  return host == "::1" || host.rfind("127.", 0) == 0;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool IsIPv4Literal(const std::string& text) {
  int parts = 0;
  int digits = 0;
  for (const char c : text) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9' && ++digits <= 3) {
    } else {
      return false;
    }
  }
  return digits > 0 && parts == 3;
}

bool IsIPv6Literal(const std::string& text) {
  if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.')) return false;
  }
  return true;
}

// The media type of a Content-Type value, in lower case, without its parameters.
std::string MediaType(const std::string* value) {
  if (value == nullptr) return {};
  std::string type = Lower(value->substr(0, value->find(';')));
  const std::size_t end = type.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : type.substr(0, end + 1);
}

}  // namespace

class WebServer::Impl final : public ui::ListenerEvents {
 public:
  Impl(ui::Application& application, Instrument& instrument)
      : application_(application),
        instrument_(instrument),
        hostName_(Lower(ui::HostName())),
        access_(
            application, [this] { return clock_(); }, tls::PasswordMatches, tls::RandomBytes) {}
  ~Impl() override {
    if (watcher_ != 0) application_.removeWatcher(watcher_);
    listener_.reset();  // no event follows
  }

  void listen(const std::string& host, std::uint16_t port) {
    listener_.reset();
    connections_.clear();
    ready_.clear();
    streams_ = 0;
    tls_ = nullptr;
    if (credentials_) {
      auto secure = std::make_unique<tls::TlsListener>(*credentials_, *this);
      secure->attach(application_.listen(host, port, *secure));
      tls_ = secure.get();
      listener_ = std::move(secure);
    } else {
      listener_ = application_.listen(host, port, *this);
    }
    access_.setServed(!IsLoopback(host), credentials_ != nullptr);
    listenHost_ = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    wildcard_ = host == "0.0.0.0" || host == "::";
    const std::string address = listener_->address();
    listenPort_ = address.substr(address.rfind(':') + 1);
    if (watcher_ == 0) watcher_ = application_.addWatcher([this] { watch(); });
  }
  std::string address() const { return listener_ ? listener_->address() : std::string(); }
  void setResources(std::vector<std::string> resources) { resources_ = std::move(resources); }
  void setHostName(std::string name) { hostName_ = Lower(std::move(name)); }
  void setClock(std::function<long long()> clock) { clock_ = std::move(clock); }
  void useTls(std::shared_ptr<tls::Credentials> credentials) {
    credentials_ = std::move(credentials);
  }
  http::Access& access() { return access_; }
  std::string scheme() const { return credentials_ ? "https://" : "http://"; }
  std::size_t streams() const { return streams_; }
  std::size_t connections() const { return connections_.size() - streams_; }

  void connected(ui::ConnectionId connection) override {
    try {
      if (connections() >= kMaxWebConnections) {
        listener_->close(connection);
        return;
      }
      connections_.try_emplace(connection).first->second.since = ticks_;
      tick();
    } catch (...) {
      drop(connection);
    }
  }

  void received(ui::ConnectionId connection, std::string_view bytes) override {
    try {
      Connection* found = find(connection);
      // What a page sends on its event stream means nothing.
      if (found == nullptr || found->stream) return;
      found->reader.feed(bytes);
      advance(connection);
    } catch (...) {
      drop(connection);
    }
  }

  void ended(ui::ConnectionId connection) override {
    Connection* found = find(connection);
    if (found == nullptr) return;
    found->ended = true;
    // A request that came whole is still answered; a stream or a request cut off ends here.
    if (!found->queued) drop(connection);
  }

  void closed(ui::ConnectionId connection) override { forget(connection); }

 private:
  struct Connection {
    RequestReader reader;
    bool stream = false;      // an open page's event stream
    bool queued = false;      // a complete request waits for its turn
    bool ended = false;       // the peer sends no more
    std::uint64_t since = 0;  // the tick its current request could begin
    PanelState shown;         // a stream's: the state its page was sent last
  };

  Connection* find(ui::ConnectionId connection) {
    const auto found = connections_.find(connection);
    return found == connections_.end() ? nullptr : &found->second;
  }

  void forget(ui::ConnectionId connection) {
    const auto found = connections_.find(connection);
    if (found == connections_.end()) return;
    if (found->second.stream) --streams_;
    connections_.erase(found);
  }

  void drop(ui::ConnectionId connection) noexcept {
    forget(connection);
    try {
      if (listener_) listener_->close(connection);
    } catch (...) {
      // The connection is forgotten either way.
    }
  }

  // Answers and ends the connection.
  void finish(ui::ConnectionId connection, Response response) {
    response.close = true;
    forget(connection);
    listener_->send(connection, Wire(response));
    listener_->finish(connection);
  }

  // Queues a request that came whole, or ends a stream that cannot be read on.
  void advance(ui::ConnectionId connection) {
    Connection* found = find(connection);
    if (found == nullptr) return;
    switch (found->reader.state()) {
      case RequestReader::State::More: return;
      case RequestReader::State::Failed: {
        const int status = found->reader.failure();
        finish(connection, Text(status, status == 413   ? "A request's body is limited to 16 KiB"
                                        : status == 431 ? "A request's head is limited to 8 KiB"
                                                        : "This is not an HTTP/1.1 request"));
        return;
      }
      case RequestReader::State::Complete:
        if (found->queued) return;
        found->queued = true;
        ready_.push_back(connection);
        // Nothing more is read until the request is answered.
        listener_->setReading(connection, false);
        turns_.schedule();
        return;
    }
  }

  // One turn of the loop: a bounded batch of requests, in arrival order.
  void turn() {
    TurnBudget budget;
    while (!ready_.empty() && budget.more()) {
      const ui::ConnectionId connection = ready_.front();
      ready_.pop_front();
      if (find(connection) == nullptr) continue;
      ++budget.lines;
      try {
        serve(connection, budget);
      } catch (...) {
        drop(connection);
      }
    }
    if (!ready_.empty()) {
      try {
        turns_.schedule();
      } catch (...) {
        // The next request that arrives schedules the rest.
      }
    }
  }

  void serve(ui::ConnectionId connection, TurnBudget& budget) {
    if (listener_->unsent(connection) > kMaxWebUnsent) {
      drop(connection);  // it does not read its answers
      return;
    }
    Connection* found = find(connection);
    const Request request = found->reader.request();
    const bool plain = tls_ != nullptr && tls_->plain(connection);  // it gets the redirect
    if (request.path() == "/events" && request.method == "GET" && allowedHost(request) &&
        !plain) {
      openStream(connection);
      return;
    }
    Response response = respond(request, connection, budget);
    if (response.later) return;
    reply(connection, request.keepAlive, std::move(response));
  }

  // Sends a request's answer and reads on.
  void reply(ui::ConnectionId connection, bool keepAlive, Response response) {
    Connection* found = find(connection);
    if (found == nullptr) return;
    if (response.close || !keepAlive || found->ended) {
      finish(connection, std::move(response));
      return;
    }
    listener_->send(connection, Wire(response));
    found = find(connection);
    if (found == nullptr) return;
    found->queued = false;
    found->since = ticks_;
    if (found->reader.next() == RequestReader::State::More)
      listener_->setReading(connection, true);
    else
      advance(connection);
  }

  // Whether the request names this instrument: a page that another site's name was made to
  // point here (DNS rebinding) names that site.
  bool allowedHost(const Request& request) const {
    const std::string* value = request.header("host");
    if (value == nullptr) return false;
    const std::string host = Lower(*value);
    std::string name = host;
    std::string port;
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
      name = host.substr(0, colon);
      port = host.substr(colon + 1);
    }
    if (!port.empty() && port != listenPort_) return false;
    if (name == "localhost" || name == listenHost_) return true;
    if (!hostName_.empty() && name == hostName_) return true;
    // On every address of the machine, any address literal names this machine: an address
    // cannot be rebound.
    return wildcard_ && (IsIPv4Literal(name) || IsIPv6Literal(name));
  }

  Response respond(const Request& request, ui::ConnectionId connection, TurnBudget& budget) {
    if (!allowedHost(request))
      return Text(421, "This instrument does not answer to that host name", true);
    // HTTP on the port of HTTPS: the same path, securely.
    if (tls_ != nullptr && tls_->plain(connection)) {
      Response response = Text(301, "This page is served over HTTPS", true);
      response.extra =
          "Location: https://" + *request.header("host") + request.target.substr(0, 2000) + "\r\n";
      return response;
    }
    const std::string path = request.path();
    struct Resource {
      const char* path;
      const char* method;
    };
    static constexpr Resource kResources[] = {
        {"/", "GET"},
        {"/panel.js", "GET"},
        {"/panel.css", "GET"},
        {"/level/0.svg", "GET"},
        {"/level/1.svg", "GET"},
        {"/lxi/identification", "GET"},
        {"/events", "GET"},
        {"/action", "POST"},
        {"/access.js", "GET"},
        {"/login", "POST"},
        {"/logout", "POST"},
    };
    const Resource* resource = nullptr;
    for (const Resource& known : kResources)
      if (path == known.path) resource = &known;
    if (resource == nullptr) return Text(404, "There is no " + path.substr(0, 100) + " here");
    if (request.method != resource->method) {
      Response response = Text(405, std::string("Only ") + resource->method + " is served here");
      response.extra = std::string("Allow: ") + resource->method + "\r\n";
      return response;
    }
    Response response;
    if (path == "/") {
      response.type = "text/html; charset=utf-8";
      response.body = http::WithAccess(http::PageHtml(identity(), hostName_, resources_),
                                       access_.PageBlock(request));
    } else if (path == "/panel.js") {
      response.type = "text/javascript; charset=utf-8";
      response.body = http::PanelScript();
    } else if (path == "/access.js") {
      response.type = "text/javascript; charset=utf-8";
      response.body = http::AccessScript();
    } else if (path == "/login" || path == "/logout") {
      return enter(request, connection);
    } else if (path == "/panel.css") {
      response.type = "text/css; charset=utf-8";
      response.body = http::PanelStyle();
    } else if (path == "/level/0.svg" || path == "/level/1.svg") {
      response.type = "image/svg+xml";
      response.body = http::LevelSvg(path == "/level/1.svg" ? 1 : 0);
    } else if (path == "/lxi/identification") {
      response.type = "text/xml; charset=utf-8";
      response.body = http::LxiIdentification(identity(), scheme() + *request.header("host") + "/",
                                              resources_);
    } else {
      return act(request, connection, budget);
    }
    return response;
  }

  http::Identity identity() {
    Session session(instrument_, "the front panel");
    std::string answer;
    session.execute("*IDN?", answer);
    return http::ReadIdentity(answer);
  }

  // Whether a POST is JSON that the page itself sent. A form of another site can send neither
  // JSON nor an Origin of this page's, and a script of another site cannot send JSON here
  // without a permission this server never gives.
  std::optional<Response> foreign(const Request& request) const {
    if (MediaType(request.header("content-type")) != "application/json")
      return Text(403, "An action is a JSON request of this instrument's page");
    const std::string* origin = request.header("origin");
    if (origin != nullptr && Lower(*origin) != scheme() + Lower(*request.header("host")))
      return Text(403, "An action comes from this instrument's own page");
    return std::nullopt;
  }

  // A login or a logout of the page; a login's answer comes once its password is checked.
  Response enter(const Request& request, ui::ConnectionId connection) {
    if (auto refused = foreign(request)) return *refused;
    auto answer = [](http::AccessAnswer said) {
      Response response;
      response.status = said.status;
      response.extra = said.extra;
      if (!said.text.empty()) response.body = said.text + "\n";
      return response;
    };
    if (request.path() == "/logout") return answer(access_.logout(request));
    // An answer given inside login is returned; one given later is sent then.
    auto now = std::make_shared<std::optional<Response>>();
    auto later = std::make_shared<bool>(false);
    std::weak_ptr<int> alive = alive_;
    const bool keepAlive = request.keepAlive;
    access_.login(request, http::PeerAddress(listener_->peer(connection)),
                  [=, this](http::AccessAnswer said) {
                    if (!*later) {
                      *now = answer(std::move(said));
                      return;
                    }
                    if (alive.expired()) return;
                    reply(connection, keepAlive, answer(std::move(said)));
                  });
    *later = true;
    if (*now) return **now;
    Response response;
    response.later = true;
    return response;
  }

  // A page's action: only a POST of JSON that the page itself sent, from a browser that may
  // change the instrument.
  Response act(const Request& request, ui::ConnectionId connection, TurnBudget& budget) {
    if (auto refused = foreign(request)) return *refused;
    if (!access_.MayChange(request)) return Text(403, access_.refusal());
    const auto members = http::ReadFlatObject(request.body);
    if (!members) return Text(400, "The action is not a JSON object of strings and numbers");
    auto member = [&](const char* name) -> const http::JsonValue* {
      const auto found = members->find(name);
      return found == members->end() ? nullptr : &found->second;
    };
    const http::JsonValue* action = member("action");
    if (action == nullptr || !action->isString) return Text(400, "The action names no action");
    console::TMainForm& form = instrument_.form();
    std::vector<std::string> errors;
    std::string line;
    auto toggleClock = [&](std::int64_t clock) {
      return "CLOC " + std::to_string(form.ClockLevel(static_cast<int>(clock)) != 0 ? 0 : 1) +
             ",(@" + std::to_string(clock) + ")";
    };
    if (action->text == "channel") {
      const http::JsonValue* channel = member("channel");
      if (channel == nullptr || channel->isString || channel->number < 0 ||
          channel->number >= board::kChannelCount)
        return Text(400, "The action names no channel from 0 to 191");
      line = "CHAN " +
             std::to_string(form.ChannelLevel(static_cast<int>(channel->number)) != 0 ? 0 : 1) +
             ",(@" + std::to_string(channel->number) + ")";
    } else if (action->text == "clock") {
      const http::JsonValue* clock = member("line");
      if (clock == nullptr || clock->isString || clock->number < 0 ||
          clock->number >= board::kClockLineCount)
        return Text(400, "The action names no clock line from 0 to 2");
      line = toggleClock(clock->number);
    } else if (action->text == "command") {
      // The window's command box: its text, then the key typed.
      const http::JsonValue* text = member("text");
      const http::JsonValue* key = member("key");
      if (text == nullptr || !text->isString || key == nullptr || !key->isString ||
          key->text.size() != 1 || text->text.size() > 100)
        return Text(400, "The command names no text and key");
      const char typed = key->text[0];
      if (typed == '+' || typed == '-') {
        try {
          line = "CHAN " + std::string(typed == '+' ? "1" : "0") + ",(@" +
                 std::to_string(console::StrToInt(text->text)) + ")";
        } catch (...) {
          errors.push_back(ui::FailureText(std::current_exception()));
        }
      } else if (typed >= 'a' && typed <= 'c') {
        line = toggleClock(typed - 'a');
      } else if (typed >= 'A' && typed <= 'C') {
        line = toggleClock(typed - 'A');
      } else {
        return Text(400, "The command box takes +, -, A, B or C");
      }
    } else {
      return Text(400, "There is no action '" + action->text.substr(0, 40) + "'");
    }
    if (!line.empty()) {
      // The page is a remote client like any other: one parser and one lock for every way in.
      Session session(instrument_, listener_->peer(connection));
      std::string answer;
      session.execute(line, answer);
      ++budget.done;
      while (session.errors().count() > 0) errors.push_back(session.errors().next());
    }
    Response response;
    response.type = "application/json";
    response.body = "{\"errors\":[";
    for (std::size_t i = 0; i < errors.size(); ++i)
      response.body += (i > 0 ? "," : "") + http::JsonString(errors[i]);
    response.body += "]}";
    return response;
  }

  void openStream(ui::ConnectionId connection) {
    if (streams_ >= kMaxEventStreams) {
      finish(connection, Text(503, "Too many pages are open"));
      return;
    }
    Connection* found = find(connection);
    found->stream = true;
    found->queued = false;
    ++streams_;
    found->shown = http::ReadPanelState(instrument_);
    std::string head =
        std::string("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n") + kGuards + "\r\n";
    // A page that lost its stream asks again after a second, and gets the whole state.
    head += "retry: 1000\n\ndata: " + http::StateJson(found->shown) + "\n\n";
    const bool behind = found->shown != latest_;
    listener_->send(connection, head);
    listener_->setReading(connection, true);
    if (behind) schedule();
  }

  // After every event of the loop: a change, whoever made it, reaches the pages in the next
  // frame.
  void watch() {
    if (streams_ == 0 || flushing_) return;
    try {
      if (http::ReadPanelState(instrument_) != latest_) schedule();
    } catch (...) {
      // Nothing is shown that cannot be read.
    }
  }

  // The next update: at once after a quiet frame, else at the end of the frame.
  void schedule() {
    if (flushing_) return;
    std::weak_ptr<int> alive = alive_;
    auto task = [this, alive] {
      if (alive.expired()) return;
      flushing_ = false;
      flush();
    };
    const long long since = clock_() - lastFlush_;
    if (since >= kFrameMilliseconds)
      application_.post(task);
    else
      application_.postAfter(static_cast<int>(kFrameMilliseconds - since), task);
    flushing_ = true;
  }

  // Sends every page the state as it is now, unless it has it.
  void flush() {
    lastFlush_ = clock_();
    latest_ = http::ReadPanelState(instrument_);
    const std::string event = "data: " + http::StateJson(latest_) + "\n\n";
    std::vector<ui::ConnectionId> streams;
    for (const auto& [connection, state] : connections_)
      if (state.stream && state.shown != latest_) streams.push_back(connection);
    for (const ui::ConnectionId connection : streams) {
      if (listener_->unsent(connection) > kMaxStreamBacklog) {
        drop(connection);  // its page stopped reading
        continue;
      }
      Connection* found = find(connection);
      if (found == nullptr) continue;
      found->shown = latest_;
      listener_->send(connection, event);
    }
  }

  // Once a second while requests may be under way: the ones that take too long are closed.
  void tick() {
    if (ticking_ || connections() == 0) return;
    std::weak_ptr<int> alive = alive_;
    application_.postAfter(1000, [this, alive] {
      if (alive.expired()) return;
      ticking_ = false;
      ++ticks_;
      std::vector<ui::ConnectionId> late;
      for (const auto& [connection, state] : connections_)
        if (!state.stream && !state.queued && ticks_ - state.since > kRequestSeconds)
          late.push_back(connection);
      for (const ui::ConnectionId connection : late) drop(connection);
      tick();
    });
    ticking_ = true;
  }

  ui::Application& application_;
  Instrument& instrument_;
  std::shared_ptr<tls::Credentials> credentials_;  // null: plain HTTP
  std::unique_ptr<ui::Listener> listener_;
  tls::TlsListener* tls_ = nullptr;  // listener_, when it is one
  std::string hostName_;
  std::string listenHost_;
  std::string listenPort_;
  bool wildcard_ = false;
  std::vector<std::string> resources_;
  std::map<ui::ConnectionId, Connection> connections_;
  std::size_t streams_ = 0;
  std::deque<ui::ConnectionId> ready_;
  int watcher_ = 0;
  bool flushing_ = false;
  std::function<long long()> clock_ = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  long long lastFlush_ = -kFrameMilliseconds;  // no update yet: the first goes out at once
  PanelState latest_;                          // what every page was sent last
  bool ticking_ = false;
  std::uint64_t ticks_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  http::Access access_;
  Turns turns_{application_, [this] { turn(); }};
};

WebServer::WebServer(ui::Application& application, Instrument& instrument)
    : impl_(std::make_unique<Impl>(application, instrument)) {}

WebServer::~WebServer() = default;

void WebServer::listen(const std::string& host, std::uint16_t port) { impl_->listen(host, port); }

void WebServer::useTls(std::shared_ptr<tls::Credentials> credentials) {
  impl_->useTls(std::move(credentials));
}

void WebServer::setPassword(std::string record) { impl_->access().setPassword(std::move(record)); }

http::Access& WebServer::access() { return impl_->access(); }

std::string WebServer::address() const { return impl_->address(); }

void WebServer::setResources(std::vector<std::string> resources) {
  impl_->setResources(std::move(resources));
}

void WebServer::setHostName(std::string name) { impl_->setHostName(std::move(name)); }

void WebServer::setClock(std::function<long long()> milliseconds) {
  impl_->setClock(std::move(milliseconds));
}

std::size_t WebServer::streams() const { return impl_->streams(); }

std::size_t WebServer::connections() const { return impl_->connections(); }

}  // namespace remote
