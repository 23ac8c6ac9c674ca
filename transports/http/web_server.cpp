#include "transports/http/web_server.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "instrument/session.h"
#include "instrument/text.h"
#include "transports/http/access_page.h"
#include "transports/http/actions.h"
#include "transports/http/json.h"
#include "transports/http/panel.h"
#include "transports/http/paths.h"
#include "transports/tls/password.h"
#include "transports/tls/tls_listener.h"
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
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 401: return "Unauthorized";
    case 429: return "Too Many Requests";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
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
  std::string extra;    // further header lines, each ending in CR LF
  bool close = false;   // the connection ends after it
  bool head = false;    // the answer to a HEAD: its head alone, with the length of its body
  bool stream = false;  // an event stream's head: its body has no length, it ends with the stream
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
                     "\r\nContent-Type: " + response.type + "\r\n";
  if (!response.stream) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += kGuards + response.extra;
  if (response.close) head += "Connection: close\r\n";
  return head + "\r\n" + (response.head ? std::string() : response.body);
}

// Whether a host is a loopback address, which only this machine reaches.
bool IsLoopback(const std::string& host) { return host == "::1" || host.rfind("127.", 0) == 0; }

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

// Whether a Host value (or an absolute target's authority) has the form of one: a name or an
// address literal, then optionally a colon and the port's digits.
bool IsHostForm(const std::string& host) {
  std::size_t end = 0;
  if (!host.empty() && host.front() == '[') {
    end = host.find(']');
    if (end == std::string::npos || end < 3) return false;
    ++end;
  } else {
    while (end < host.size() && host[end] != ':') {
      const char c = host[end++];
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
      if (!allowed) return false;
    }
    if (end == 0) return false;
  }
  if (end == host.size()) return true;
  if (host[end] != ':') return false;
  for (std::size_t i = end + 1; i < host.size(); ++i)
    if (host[i] < '0' || host[i] > '9') return false;
  return true;
}

// The media type of a Content-Type value, in lower case, without its parameters.
std::string MediaType(const std::string* value) {
  if (value == nullptr) return {};
  std::string type = Lowered(value->substr(0, value->find(';')));
  const std::size_t end = type.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : type.substr(0, end + 1);
}

}  // namespace

class WebServer::Impl final : public ui::ListenerEvents {
 public:
  Impl(ui::Application& application, Instrument& instrument)
      : application_(application),
        instrument_(instrument),
        hostName_(Lowered(ui::HostName())),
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
    waiting_ = 0;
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
    wildcard_ = ui::IsWildcard(host);
    listenPort_ = std::to_string(listener_->port());
    if (watcher_ == 0) watcher_ = application_.addWatcher([this] { watch(); });
  }
  std::string address() const { return listener_ ? listener_->address() : std::string(); }
  std::string host() const { return listener_ ? listener_->host() : std::string(); }
  std::uint16_t port() const { return listener_ ? listener_->port() : 0; }
  void setResources(std::function<std::vector<std::string>()> resources) {
    resources_ = std::move(resources);
  }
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
  void setHostName(std::string name) { hostName_ = Lowered(name); }
  void setClock(std::function<long long()> clock) { clock_ = std::move(clock); }
  void useTls(std::shared_ptr<tls::Credentials> credentials) {
    credentials_ = std::move(credentials);
  }
  http::Access& access() { return access_; }
  std::string scheme() const { return credentials_ ? "https://" : "http://"; }
  std::size_t streams() const { return streams_; }
  std::size_t connections() const { return connections_.size() - streams_ - waiting_; }
  std::size_t waiting() const { return waiting_; }

  void connected(ui::ConnectionId connection) override {
    try {
      const bool full = connections() >= kMaxWebConnections;
      if (full && waiting_ >= kMaxWaitingConnections) {
        // Over every bound: told so at once, never read.
        listener_->send(connection, Wire(Busy()));
        listener_->finish(connection);
        return;
      }
      Connection& added = connections_.try_emplace(connection).first->second;
      added.since = ticks_;
      // With every place for requests taken, it is read for its one request all the same: a
      // page's event stream does not wait for a place it frees at once.
      added.waiting = full;
      if (full) ++waiting_;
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
      readOn(connection);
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
    bool waiting = false;     // came while every place for requests was taken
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
    if (found->second.waiting) --waiting_;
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

  // The answer to a connection over the bounds.
  static Response Busy() {
    Response response = Text(503, "Too many browsers are connected; try again", true);
    response.extra = "Retry-After: 1\r\n";
    return response;
  }

  // After bytes were read: a client that waits to be told to send its body is told so.
  void readOn(ui::ConnectionId connection) {
    Connection* found = find(connection);
    if (found == nullptr) return;
    if (found->reader.takeContinue()) listener_->send(connection, "HTTP/1.1 100 Continue\r\n\r\n");
    advance(connection);
  }

  // Queues a request that came whole, or ends a stream that cannot be read on.
  void advance(ui::ConnectionId connection) {
    Connection* found = find(connection);
    if (found == nullptr) return;
    switch (found->reader.state()) {
      case RequestReader::State::More: return;
      case RequestReader::State::Failed: {
        finish(connection, Text(found->reader.failure(), found->reader.failureText()));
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
    // A connection that came while every place for requests was taken: a page's event stream,
    // or served as any other once a place came free meanwhile; otherwise told there is none.
    if (found->waiting && !(request.path() == "/events" && request.method == "GET")) {
      if (connections() >= kMaxWebConnections) {
        finish(connection, Busy());
        return;
      }
      found->waiting = false;
      --waiting_;
    }
    std::optional<Response> response = respond({request, connection, budget});
    // The connection is an event stream now, or a login whose answer comes once checked.
    if (!response) return;
    response->head = request.method == "HEAD";
    reply(connection, request.keepAlive, std::move(*response));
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
    if (found->reader.next() == RequestReader::State::More) listener_->setReading(connection, true);
    readOn(connection);
  }

  // 0 when the request names this instrument; 400 when it names no host or a malformed one;
  // 421 when it names another: a page that another site's name was made to point here (DNS
  // rebinding) names that site.
  int hostStatus(const Request& request) const {
    if (!request.hostGiven || !IsHostForm(request.host)) return 400;
    if (request.absolute && request.scheme != "http") return 421;
    return allowedHost(Lowered(request.host)) ? 0 : 421;
  }
  bool allowedHost(const std::string& host) const {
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
      const std::string mdns = Lowered(mdnsName_());
      if (!mdns.empty() && (name == mdns || name == mdns + ".")) return true;
    }
    // On every address of the machine, any address literal names this machine: an address
    // cannot be rebound.
    return wildcard_ && (IsIPv4Literal(name) || IsIPv6Literal(name));
  }

  // A request being served: what a route's handler gets.
  struct Exchange {
    const Request& request;
    ui::ConnectionId connection;
    TurnBudget& budget;
  };
  // A route's answer; nullopt where it took the connection over as an event stream.
  using Handler = std::optional<Response> (Impl::*)(const Exchange& exchange);
  // What a route does to the instrument: kChanges, a change, comes to its handler only through
  // the one gate (the page's own JSON from a browser that may change: Access::MayChange).
  enum Effect { kShows, kChanges };
  struct Route {
    std::string_view path;
    std::string_view method;
    Handler handler;
    Effect effect = kShows;
  };
  std::optional<Response> respond(const Exchange& exchange) {
    // Everything this server serves, and how.
    static constexpr Route kRoutes[] = {
        {"/", "GET", &Impl::page},
        {"/panel.js", "GET", &Impl::script},
        {"/panel.css", "GET", &Impl::style},
        {"/level/0.svg", "GET", &Impl::level},
        {"/level/1.svg", "GET", &Impl::level},
        {"/lxi", "GET", &Impl::lxi},
        {http::kLxiIdentificationPath, "GET", &Impl::identification},
        {http::kIdentificationSchemaPath, "GET", &Impl::schema},
        {"/events", "GET", &Impl::events},
        {"/action", "POST", &Impl::act, kChanges},
        {"/access.js", "GET", &Impl::accessScript},
        {"/login", "POST", &Impl::login},
        {"/logout", "POST", &Impl::logout},
        {"/lan", "GET", &Impl::lanPage},
        {"/lan.js", "GET", &Impl::lanScript},
    };
    const Request& request = exchange.request;
    switch (hostStatus(request)) {
      case 0: break;
      case 400: return Text(400, "A request names this instrument's host once, in its Host", true);
      default: return Text(421, "This instrument does not answer to that host name", true);
    }
    // HTTP on the port of HTTPS: the same path, securely, and nothing else.
    if (tls_ != nullptr && tls_->plain(exchange.connection)) {
      Response response = Text(301, "This page is served over HTTPS", true);
      response.extra =
          "Location: https://" + request.host + request.target.substr(0, 2000) + "\r\n";
      return response;
    }
    const std::string path = request.path();
    std::string methods;  // the methods served at the path
    std::string allowed;  // and HEAD beside GET
    for (const Route& route : kRoutes) {
      if (path != route.path) continue;
      if (request.method == route.method) {
        if (route.effect == kChanges) {
          if (auto refused = foreign(request)) return refused;
          if (!access_.MayChange(request)) return Text(403, access_.refusal());
        }
        return (this->*route.handler)(exchange);
      }
      // HEAD is GET without the body; an event stream's HEAD, its head alone and no stream.
      const bool get = route.method == "GET";
      if (get && request.method == "HEAD") {
        if (route.path != "/events") return (this->*route.handler)(exchange);
        Response response;
        response.type = "text/event-stream";
        response.stream = true;
        return response;
      }
      methods += (methods.empty() ? "" : ", ") + std::string(route.method);
      allowed += (allowed.empty() ? "" : ", ") + std::string(route.method) + (get ? ", HEAD" : "");
    }
    if (allowed.empty()) return Text(404, "There is no " + path.substr(0, 100) + " here");
    Response response = Text(405, "Only " + methods + " is served here");
    response.extra = "Allow: " + allowed + "\r\n";
    return response;
  }

  static Response Typed(std::string type, std::string body) {
    Response response;
    response.type = std::move(type);
    response.body = std::move(body);
    return response;
  }

  std::optional<Response> page(const Exchange& exchange) {
    return Typed("text/html; charset=utf-8",
                 http::WithAccess(http::PageHtml(welcome(exchange.connection)),
                                  access_.PageBlock(exchange.request)));
  }
  // LXI's alias of the welcome page.
  std::optional<Response> lxi(const Exchange&) {
    Response response = Text(302, "The welcome page is /");
    response.extra = "Location: /\r\n";
    return response;
  }
  std::optional<Response> schema(const Exchange&) {
    return Typed("text/xml; charset=utf-8", std::string(http::IdentificationSchema()));
  }
  std::optional<Response> lanPage(const Exchange& exchange) {
    // The login where a password guards the changes, as on the welcome page.
    return Typed("text/html; charset=utf-8",
                 http::WithAccess(http::LanHtml(lan(exchange.connection)),
                                  access_.PageBlock(exchange.request)));
  }
  std::optional<Response> lanScript(const Exchange&) {
    return Typed("text/javascript; charset=utf-8", std::string(http::LanScript()));
  }
  std::optional<Response> accessScript(const Exchange&) {
    return Typed("text/javascript; charset=utf-8", std::string(http::AccessScript()));
  }
  std::optional<Response> script(const Exchange&) {
    return Typed("text/javascript; charset=utf-8", std::string(http::PanelScript()));
  }
  std::optional<Response> style(const Exchange&) {
    return Typed("text/css; charset=utf-8", std::string(http::PanelStyle()));
  }
  std::optional<Response> level(const Exchange& exchange) {
    return Typed("image/svg+xml",
                 http::LevelSvg(exchange.request.path() == "/level/1.svg" ? 1 : 0));
  }
  std::optional<Response> identification(const Exchange& exchange) {
    http::IdentificationFacts facts;
    facts.identity = instrument_.identity();
    facts.description = description_ ? description_() : std::string();
    facts.base = scheme() + exchange.request.host;
    facts.hostName = networkName(exchange.connection);
    facts.requestAddress = listener_->local(exchange.connection);
    facts.network = ui::InterfaceOf(facts.requestAddress);
    facts.resources = resources_();
    facts.functions = functions_;
    return Typed("text/xml; charset=utf-8", http::IdentificationDocument(facts));
  }

  // The welcome page's items; the network's as the system reports them for the interface the
  // request came in on.
  http::Welcome welcome(ui::ConnectionId connection) {
    http::Welcome page;
    page.identity = instrument_.identity();
    page.description = description_ ? description_() : std::string();
    page.host = networkName(connection);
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

  // The name the network knows this machine by: the responder's; while nothing is announced,
  // the address the request came to (LXI RULE 9.2.3.2).
  std::string networkName(ui::ConnectionId connection) const {
    const std::string name = mdnsName_ ? mdnsName_() : hostName_;
    return name.empty() ? listener_->local(connection) : name;
  }
  std::optional<Response> events(const Exchange& exchange) {
    openStream(exchange.connection);
    return std::nullopt;
  }

  // Whether a POST is JSON that the page itself sent. A form of another site can send neither
  // JSON nor an Origin of this page's, and a script of another site cannot send JSON here
  // without a permission this server never gives.
  std::optional<Response> foreign(const Request& request) const {
    if (MediaType(request.header("content-type")) != "application/json")
      return Text(403, "An action is a JSON request of this instrument's page");
    const std::string* origin = request.header("origin");
    if (origin != nullptr && Lowered(*origin) != scheme() + Lowered(request.host))
      return Text(403, "An action comes from this instrument's own page");
    return std::nullopt;
  }

  http::LanPage lan(ui::ConnectionId connection) {
    http::LanPage page = lanRead_ ? lanRead_() : http::LanPage{};
    page.host = networkName(connection);
    page.systemHost = ui::HostName();
    if (const auto network = ui::InterfaceOf(listener_->local(connection))) {
      page.interfaceName = network->name;
      page.mac = network->mac;
      page.dhcp = network->dhcp;
      page.gateway = network->gateway;
      page.dnsServers = network->dnsServers;
      for (const ui::InterfaceAddress& address : network->ipv4) {
        page.addresses.push_back(address.address + "/" + std::to_string(address.prefix));
        if (page.mask.empty()) page.mask = ui::Ipv4Mask(address.prefix);
      }
      for (const ui::InterfaceAddress& address : network->ipv6)
        page.addresses.push_back(address.address + "/" + std::to_string(address.prefix));
    }
    return page;
  }

  // The LAN page's action: {"action":"lan","description":"...","announce":1}. A description of
  // spaces only is the default's (LXI RULE 9.5.8).
  Response configure(const http::JsonObject& members) {
    if (!lanApply_) return Text(403, "This instrument keeps no LAN settings");
    const auto description = members.find("description");
    const auto announce = members.find("announce");
    if (description == members.end() || !description->second.isString ||
        announce == members.end() || announce->second.isString ||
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
    return Typed("application/json", "{\"description\":" + http::JsonString(text) + "}");
  }

  static Response Said(http::AccessAnswer said) {
    Response response;
    response.status = said.status;
    response.extra = std::move(said.extra);
    if (!said.text.empty()) response.body = said.text + "\n";
    return response;
  }

  // A login: its answer comes once its password is checked, off the window thread.
  std::optional<Response> login(const Exchange& exchange) {
    if (auto refused = foreign(exchange.request)) return refused;
    // An answer given inside login is returned; one given later is sent then.
    auto now = std::make_shared<std::optional<Response>>();
    auto later = std::make_shared<bool>(false);
    std::weak_ptr<int> alive = alive_;
    const ui::ConnectionId connection = exchange.connection;
    const bool keepAlive = exchange.request.keepAlive;
    access_.login(exchange.request, http::PeerAddress(listener_->peer(connection)),
                  [=, this](http::AccessAnswer said) {
                    if (!*later) {
                      *now = Said(std::move(said));
                      return;
                    }
                    if (alive.expired()) return;
                    reply(connection, keepAlive, Said(std::move(said)));
                  });
    *later = true;
    return *now;
  }
  std::optional<Response> logout(const Exchange& exchange) {
    if (auto refused = foreign(exchange.request)) return refused;
    return Said(access_.logout(exchange.request));
  }

  // A page's action (a change: its route's gate has passed it). Every change that a page makes
  // (the panel's, identify, the LAN page's) is one, so the one gate stands before them all.
  std::optional<Response> act(const Exchange& exchange) {
    const Request& request = exchange.request;
    const auto members = http::ReadFlatObject(request.body);
    if (!members) return Text(400, "The action is not a JSON object of strings and numbers");
    if (const auto name = members->find("action");
        name != members->end() && name->second.isString && name->second.text == "lan")
      return configure(*members);
    const http::ActionLine action = http::ActionOf(*members, instrument_.form());
    if (!action.refused.empty()) return Text(400, action.refused);
    std::vector<std::string> errors;
    if (!action.error.empty()) errors.push_back(action.error);
    if (!action.line.empty()) {
      // The page is a remote client like any other: one parser and one lock for every way in;
      // but it is the operator's, so a scan ends before its change.
      Session session(instrument_, listener_->peer(exchange.connection), true);
      std::string answer;
      session.execute(action.line, answer);
      ++exchange.budget.done;
      while (session.errors().count() > 0) errors.push_back(session.errors().next());
    }
    std::string body = "{\"errors\":[";
    for (std::size_t i = 0; i < errors.size(); ++i)
      body += (i > 0 ? "," : "") + http::JsonString(errors[i]);
    return Typed("application/json", body + "]}");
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
    if (found->waiting) {
      found->waiting = false;
      --waiting_;
    }
    found->shown = http::ReadPanelState(instrument_);
    Response stream;
    stream.type = "text/event-stream";
    stream.stream = true;
    stream.head = true;
    std::string head = Wire(stream);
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
    if (ticking_ || connections() + waiting_ == 0) return;
    std::weak_ptr<int> alive = alive_;
    application_.postAfter(1000, [this, alive] {
      if (alive.expired()) return;
      ticking_ = false;
      ++ticks_;
      std::vector<ui::ConnectionId> late;
      std::vector<ui::ConnectionId> busy;
      for (const auto& [connection, state] : connections_) {
        if (state.stream || state.queued) continue;
        if (state.waiting && ticks_ - state.since > kWaitingSeconds)
          busy.push_back(connection);
        else if (ticks_ - state.since > kRequestSeconds)
          late.push_back(connection);
      }
      for (const ui::ConnectionId connection : late) drop(connection);
      for (const ui::ConnectionId connection : busy) finish(connection, Busy());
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
  std::function<std::vector<std::string>()> resources_ = [] { return std::vector<std::string>(); };
  std::function<std::string()> description_;
  std::function<std::string()> mdnsName_;
  std::vector<http::ExtendedFunction> functions_;
  std::function<http::LanPage()> lanRead_;
  std::function<std::string(const std::string&, bool)> lanApply_;
  std::map<ui::ConnectionId, Connection> connections_;
  std::size_t streams_ = 0;
  std::size_t waiting_ = 0;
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

std::string WebServer::host() const { return impl_->host(); }

std::uint16_t WebServer::port() const { return impl_->port(); }

void WebServer::setResources(std::vector<std::string> resources) {
  impl_->setResources([resources = std::move(resources)] { return resources; });
}

void WebServer::setResources(std::function<std::vector<std::string>()> resources) {
  impl_->setResources(std::move(resources));
}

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

void WebServer::setHostName(std::string name) { impl_->setHostName(std::move(name)); }

void WebServer::setClock(std::function<long long()> milliseconds) {
  impl_->setClock(std::move(milliseconds));
}

std::size_t WebServer::streams() const { return impl_->streams(); }

std::size_t WebServer::connections() const { return impl_->connections(); }

std::size_t WebServer::waiting() const { return impl_->waiting(); }

}  // namespace remote
