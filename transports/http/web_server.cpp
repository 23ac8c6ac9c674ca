#include "transports/http/web_server.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "console/StrToInt.h"
#include "instrument/session.h"
#include "transports/http/json.h"
#include "transports/http/panel.h"
#include "transports/turn.h"
#include "ui/announcer.h"
#include "ui/network.h"

namespace remote {
namespace {

using http::PanelState;
using http::Request;
using http::RequestReader;

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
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
      : application_(application), instrument_(instrument), hostName_(Lower(ui::HostName())) {}
  ~Impl() override {
    if (watcher_ != 0) application_.removeWatcher(watcher_);
    listener_.reset();  // no event follows
  }

  void listen(const std::string& host, std::uint16_t port) {
    listener_.reset();
    connections_.clear();
    ready_.clear();
    streams_ = 0;
    listener_ = application_.listen(host, port, *this);
    listenHost_ = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    wildcard_ = host == "0.0.0.0" || host == "::";
    const std::string address = listener_->address();
    listenPort_ = address.substr(address.rfind(':') + 1);
    if (watcher_ == 0) watcher_ = application_.addWatcher([this] { watch(); });
  }
  std::string address() const { return listener_ ? listener_->address() : std::string(); }
  void setResources(std::function<std::vector<std::string>()> resources) {
    resources_ = std::move(resources);
  }
  void setHostName(std::string name) { hostName_ = Lower(std::move(name)); }
  void setClock(std::function<long long()> clock) { clock_ = std::move(clock); }
  void setAnnounced(std::function<std::string()> description,
                    std::function<std::string()> hostName) {
    description_ = std::move(description);
    mdnsName_ = std::move(hostName);
  }
  void setFunctions(std::vector<http::ExtendedFunction> functions) {
    functions_ = std::move(functions);
  }
  void setLanSettings(std::function<http::LanPage()> read,
                      std::function<std::string(const std::string&, bool)> apply) {
    lanRead_ = std::move(read);
    lanApply_ = std::move(apply);
  }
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
    if (request.path() == "/events" && request.method == "GET" && allowedHost(request)) {
      openStream(connection);
      return;
    }
    Response response = respond(request, connection, budget);
    if (response.close || !request.keepAlive || found->ended) {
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
    // The name the responder holds on the network, "bench3.local", also as a full name.
    if (mdnsName_) {
      const std::string mdns = Lower(mdnsName_());
      if (!mdns.empty() && (name == mdns || name == mdns + ".")) return true;
    }
    // On every address of the machine, any address literal names this machine: an address
    // cannot be rebound.
    return wildcard_ && (IsIPv4Literal(name) || IsIPv6Literal(name));
  }

  Response respond(const Request& request, ui::ConnectionId connection, TurnBudget& budget) {
    if (!allowedHost(request))
      return Text(421, "This instrument does not answer to that host name", true);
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
        {"/lxi", "GET"},
        {"/lxi/identification", "GET"},
        {http::kIdentificationSchemaPath, "GET"},
        {"/events", "GET"},
        {"/action", "POST"},
        {"/lan", "GET"},
        {"/lan", "POST"},
        {"/lan.js", "GET"},
    };
    const Resource* resource = nullptr;
    std::string allowed;
    for (const Resource& known : kResources) {
      if (path != known.path) continue;
      allowed += (allowed.empty() ? "" : ", ") + std::string(known.method);
      if (request.method == known.method) resource = &known;
    }
    if (allowed.empty()) return Text(404, "There is no " + path.substr(0, 100) + " here");
    if (resource == nullptr) {
      Response response = Text(405, "Only " + allowed + " is served here");
      response.extra = "Allow: " + allowed + "\r\n";
      return response;
    }
    Response response;
    if (path == "/") {
      response.type = "text/html; charset=utf-8";
      response.body = http::PageHtml(welcome(connection));
    } else if (path == "/panel.js") {
      response.type = "text/javascript; charset=utf-8";
      response.body = http::PanelScript();
    } else if (path == "/panel.css") {
      response.type = "text/css; charset=utf-8";
      response.body = http::PanelStyle();
    } else if (path == "/level/0.svg" || path == "/level/1.svg") {
      response.type = "image/svg+xml";
      response.body = http::LevelSvg(path == "/level/1.svg" ? 1 : 0);
    } else if (path == "/lxi") {
      // LXI's alias of the welcome page.
      response = Text(302, "The welcome page is /");
      response.extra = "Location: /\r\n";
    } else if (path == "/lxi/identification") {
      response.type = "text/xml; charset=utf-8";
      http::IdentificationFacts facts;
      facts.identity = identity();
      facts.description = description_ ? description_() : std::string();
      facts.base = "http://" + *request.header("host");
      facts.hostName = networkName();
      facts.requestAddress = listener_->local(connection);
      facts.network = ui::InterfaceOf(facts.requestAddress);
      facts.resources = resources_();
      facts.functions = functions_;
      response.body = http::IdentificationDocument(facts);
    } else if (path == "/lan" && request.method == "GET") {
      response.type = "text/html; charset=utf-8";
      response.body = http::LanHtml(lan(connection));
    } else if (path == "/lan") {
      return configure(request);
    } else if (path == "/lan.js") {
      response.type = "text/javascript; charset=utf-8";
      response.body = http::LanScript();
    } else if (path == http::kIdentificationSchemaPath) {
      response.type = "text/xml; charset=utf-8";
      response.body = http::IdentificationSchema();
    } else {
      return act(request, connection, budget);
    }
    return response;
  }

  // The welcome page's items; the network's as the system reports them for the interface the
  // request came in on.
  http::Welcome welcome(ui::ConnectionId connection) {
    http::Welcome page;
    page.identity = identity();
    page.description = description_ ? description_() : std::string();
    page.host = networkName();
    // The DNS name too, where the system's host name has a domain.
    const std::string system = ui::HostName();
    if (system.find('.') != std::string::npos && system != page.host) page.host += ", " + system;
    if (const auto network = ui::InterfaceOf(listener_->local(connection))) {
      page.mac = network->mac;
      for (const auto* family : {&network->ipv4, &network->ipv6})
        for (const ui::InterfaceAddress& address : *family)
          page.addresses.push_back(address.address);
    }
    page.resources = resources_();
    for (const http::ExtendedFunction& function : functions_)
      page.functions.push_back(function.name);
    return page;
  }

  std::string networkName() const { return mdnsName_ ? mdnsName_() : hostName_; }

  http::Identity identity() {
    Session session(instrument_, "the front panel");
    std::string answer;
    session.execute("*IDN?", answer);
    return http::ReadIdentity(answer);
  }

  // The one check of every request that may change the instrument: only a POST of JSON that
  // this instrument's own page sent. A form of another site can send neither JSON nor an
  // Origin of this page's, and a script of another site cannot send JSON here without a
  // permission this server never gives.
  std::optional<Response> refusedChange(const Request& request) const {
    if (MediaType(request.header("content-type")) != "application/json")
      return Text(403, "An action is a JSON request of this instrument's page");
    const std::string* origin = request.header("origin");
    if (origin != nullptr && Lower(*origin) != "http://" + Lower(*request.header("host")))
      return Text(403, "An action comes from this instrument's own page");
    return std::nullopt;
  }

  http::LanPage lan(ui::ConnectionId connection) {
    http::LanPage page = lanRead_ ? lanRead_() : http::LanPage{};
    page.host = networkName();
    page.systemHost = ui::HostName();
    if (const auto network = ui::InterfaceOf(listener_->local(connection))) {
      page.interfaceName = network->name;
      page.mac = network->mac;
      page.dhcp = network->dhcp;
      page.gateway = network->gateway;
      for (const ui::InterfaceAddress& address : network->ipv4) {
        page.addresses.push_back(address.address + "/" + std::to_string(address.prefix));
        if (page.mask.empty()) page.mask = ui::Ipv4Mask(address.prefix);
      }
      for (const ui::InterfaceAddress& address : network->ipv6)
        page.addresses.push_back(address.address + "/" + std::to_string(address.prefix));
    }
    return page;
  }

  // The LAN page's change: {"description":"...","announce":1}. A description of spaces only is
  // the default's (LXI RULE 9.5.8).
  Response configure(const Request& request) {
    if (auto refused = refusedChange(request)) return *refused;
    if (!lanApply_) return Text(403, "This instrument keeps no LAN settings");
    const auto members = http::ReadFlatObject(request.body);
    if (!members) return Text(400, "The settings are not a JSON object of strings and numbers");
    const auto description = members->find("description");
    const auto announce = members->find("announce");
    if (description == members->end() || !description->second.isString ||
        announce == members->end() || announce->second.isString ||
        (announce->second.number != 0 && announce->second.number != 1))
      return Text(400, "The settings are a description and announce, 1 or 0");
    std::string text = description->second.text;
    const std::size_t first = text.find_first_not_of(" \t");
    text = first == std::string::npos
               ? std::string()
               : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    if (text.size() > 63) return Text(400, "The description is longer than 63 characters");
    for (const char c : text)
      if (c < ' ' || c > '~')
        return Text(400, "The description holds other than printable ASCII characters");
    const std::string failure = lanApply_(text, announce->second.number != 0);
    if (!failure.empty()) return Text(500, failure);
    Response response;
    response.type = "application/json";
    response.body = "{\"description\":" + http::JsonString(text) + "}";
    return response;
  }

  // A page's action.
  Response act(const Request& request, ui::ConnectionId connection, TurnBudget& budget) {
    if (auto refused = refusedChange(request)) return *refused;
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
    } else if (action->text == "identify") {
      // LXI's identify control: not a setting, so no lock or password stands in its way.
      const http::JsonValue* on = member("on");
      if (on == nullptr || on->isString || (on->number != 0 && on->number != 1))
        return Text(400, "The identify action is on 1 or 0");
      line = on->number != 0 ? "SYST:IDEN ON" : "SYST:IDEN OFF";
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
  std::unique_ptr<ui::Listener> listener_;
  std::string hostName_;
  std::string listenHost_;
  std::string listenPort_;
  bool wildcard_ = false;
  std::function<std::vector<std::string>()> resources_ = [] { return std::vector<std::string>(); };
  std::function<std::string()> description_;
  std::function<std::string()> mdnsName_;
  std::vector<http::ExtendedFunction> functions_;
  std::function<http::LanPage()> lanRead_;
  std::function<std::string(const std::string&, bool)> lanApply_;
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
  Turns turns_{application_, [this] { turn(); }};
};

WebServer::WebServer(ui::Application& application, Instrument& instrument)
    : impl_(std::make_unique<Impl>(application, instrument)) {}

WebServer::~WebServer() = default;

void WebServer::listen(const std::string& host, std::uint16_t port) { impl_->listen(host, port); }

std::string WebServer::address() const { return impl_->address(); }

void WebServer::setResources(std::vector<std::string> resources) {
  impl_->setResources([resources = std::move(resources)] { return resources; });
}

void WebServer::setResources(std::function<std::vector<std::string>()> resources) {
  impl_->setResources(std::move(resources));
}

void WebServer::setHostName(std::string name) { impl_->setHostName(std::move(name)); }

void WebServer::setAnnounced(std::function<std::string()> description,
                             std::function<std::string()> hostName) {
  impl_->setAnnounced(std::move(description), std::move(hostName));
}

void WebServer::setFunctions(std::vector<http::ExtendedFunction> functions) {
  impl_->setFunctions(std::move(functions));
}

void WebServer::setLanSettings(std::function<http::LanPage()> read,
                               std::function<std::string(const std::string&, bool)> apply) {
  impl_->setLanSettings(std::move(read), std::move(apply));
}

void WebServer::setClock(std::function<long long()> milliseconds) {
  impl_->setClock(std::move(milliseconds));
}

std::size_t WebServer::streams() const { return impl_->streams(); }

std::size_t WebServer::connections() const { return impl_->connections(); }

}  // namespace remote
