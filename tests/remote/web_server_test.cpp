// The front panel's HTTP server over a listener that the test drives as the browsers, on a
// started window and the simulated board: what each path answers, how broken or oversized
// requests end, the bounds on connections, streams and time, the checks that keep other sites'
// pages from changing anything, and a page's click doing exactly what the window's does.
#include "transports/http/web_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "instrument/setup_store.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/memory_folder.h"
#include "transports/http/json.h"
#include "transports/http/panel.h"

namespace remote_test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using ui::ConnectionId;

constexpr const char* kHost = "Host: 127.0.0.1:40000\r\n";

std::string Get(const std::string& path, const std::string& headers = kHost) {
  return "GET " + path + " HTTP/1.1\r\n" + headers + "\r\n";
}

std::string Post(const std::string& body, const std::string& type = "application/json",
                 const std::string& headers = kHost, const std::string& path = "/action") {
  return "POST " + path + " HTTP/1.1\r\n" + headers + "Content-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A chunked action: the head's fields, then the chunks as given (sizes, data, line ends, the
// last chunk and trailers), byte for byte.
std::string Chunked(const std::string& fields, const std::string& chunks) {
  return "POST /action HTTP/1.1\r\n" + fields + "Transfer-Encoding: chunked\r\n\r\n" + chunks;
}

int Status(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return 0;
  return std::stoi(response.substr(9, 3));
}

std::string Body(const std::string& response) {
  const std::size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

class WebServerTest : public unit::StartedConsoleTest {
 protected:
  void SetUp() override {
    StartedConsoleTest::SetUp();
    instrument_ = std::make_unique<remote::Instrument>(window(), "SIM", &setups_);
    server_ = std::make_unique<remote::WebServer>(app_, *instrument_);
    server_->setHostName("bench-pc");
    server_->setClock([this] { return app_.now(); });
    server_->setResources({"TCPIP::127.0.0.1::5025::SOCKET"});
    server_->listen("127.0.0.1", 0);
    ASSERT_NE(app_.listener, nullptr);
  }
  void TearDown() override {
    server_.reset();
    instrument_.reset();
  }
  support::FakeListener& browser() { return *app_.listener; }

  // One request on a connection of its own; everything answered.
  std::string exchange(const std::string& request) {
    const ConnectionId connection = browser().connect();
    const std::string response = exchangeOn(connection, request);
    browser().hangUp(connection);
    return response;
  }
  std::string exchangeOn(ConnectionId connection, const std::string& request) {
    browser().write(connection, request);
    app_.runUntilIdle();
    return browser().read(connection);
  }
  // A page's event stream, its first event read.
  ConnectionId openStream() {
    const ConnectionId stream = browser().connect();
    const std::string first = exchangeOn(stream, Get("/events"));
    EXPECT_THAT(first, StartsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"));
    EXPECT_THAT(first, HasSubstr("data: {\"levels\":\""));
    return stream;
  }
  // A change as the loop brings it: through dispatch, as every event of the programs.
  template <typename Change>
  void event(Change change) {
    app_.dispatch(change);
    app_.runUntilIdle();
  }
  std::vector<int> banksWritten() const { return BanksWritten(accesses(), base_); }

  support::MemoryFolder folder_;
  remote::SetupStore setups_{folder_, "SIM", nullptr};
  std::unique_ptr<remote::Instrument> instrument_;
  std::unique_ptr<remote::WebServer> server_;
};

TEST_F(WebServerTest, EachPathAnswersWithItsTypeAndEveryAnswerCarriesTheGuards) {
  struct Case {
    std::string request;
    int status;
    std::string type;
    std::string contains;
  };
  const Case cases[] = {
      {Get("/"), 200, "text/html; charset=utf-8", "<dd id=\"serial\">SIM</dd>"},
      {Get("/"), 200, "text/html; charset=utf-8", "TCPIP::127.0.0.1::5025::SOCKET"},
      {Get("/"), 200, "text/html; charset=utf-8", "<dd id=\"host\">bench-pc</dd>"},
      // LXI's welcome items; the network's of the interface the request came in on.
      {Get("/"), 200, "text/html; charset=utf-8",
       "<dd id=\"lxi-version\">LXI Version: 1.6 LXI Device Specification 2023</dd>"},
      {Get("/"), 200, "text/html; charset=utf-8", "<dd id=\"lxi-functions\">none</dd>"},
      {Get("/"), 200, "text/html; charset=utf-8", "<dd id=\"address\">127.0.0.1"},
      {Get("/"), 200, "text/html; charset=utf-8", "<dd id=\"mac\">00-00-00-00-00-00</dd>"},
      {Get("/"), 200, "text/html; charset=utf-8", "id=\"identify\" aria-pressed=\"false\""},
      {Get("/panel.js"), 200, "text/javascript; charset=utf-8", "role"},
      {Get("/panel.css"), 200, "text/css; charset=utf-8", "#grid"},
      {Get("/level/0.svg"), 200, "image/svg+xml", "<svg"},
      {Get("/level/1.svg"), 200, "image/svg+xml", "#FF0000"},
      {Get("/lxi/identification"), 200, "text/xml; charset=utf-8",
       "xmlns=\"http://lxistandard.org/schemas/InstrumentIdentification/2.0\""},
      {Get("/lxi/identification"), 200, "text/xml; charset=utf-8",
       "/lxi/schemas/InstrumentIdentification/2.0/InstrumentIdentification.xsd\""},
      {Get("/lxi/schemas/InstrumentIdentification/2.0/InstrumentIdentification.xsd"), 200,
       "text/xml; charset=utf-8",
       "targetNamespace=\"http://lxistandard.org/schemas/InstrumentIdentification/2.0\""},
      {Get("/lxi"), 302, "text/plain; charset=utf-8", "The welcome page is /"},
      {Get("/lxi/"), 404, "text/plain; charset=utf-8", ""},
      {"POST /lxi HTTP/1.1\r\n" + std::string(kHost) + "Content-Length: 0\r\n\r\n", 405,
       "text/plain; charset=utf-8", "Only GET"},
      {Get("/lxi/identification"), 200, "text/xml; charset=utf-8",
       "<SerialNumber>SIM</SerialNumber>"},
      {Get("/lxi/identification"), 200, "text/xml; charset=utf-8",
       "<InstrumentAddressString>TCPIP::127.0.0.1::5025::SOCKET</InstrumentAddressString>"},
      {Get("/?page=2"), 200, "text/html; charset=utf-8", "<title>"},
      {Get("/nothing"), 404, "text/plain; charset=utf-8", "There is no /nothing here"},
      {Get("/panel.js/"), 404, "text/plain; charset=utf-8", ""},
      {"POST / HTTP/1.1\r\n" + std::string(kHost) + "Content-Length: 0\r\n\r\n", 405,
       "text/plain; charset=utf-8", "Only GET"},
      {"DELETE /lxi/identification HTTP/1.1\r\n" + std::string(kHost) + "\r\n", 405,
       "text/plain; charset=utf-8", ""},
      {Get("/action"), 405, "text/plain; charset=utf-8", "Only POST"},
      {"OPTIONS /action HTTP/1.1\r\n" + std::string(kHost) + "\r\n", 405,
       "text/plain; charset=utf-8", ""},
  };
  for (const Case& c : cases) {
    const std::string response = exchange(c.request);
    EXPECT_EQ(Status(response), c.status) << c.request;
    EXPECT_THAT(response, HasSubstr("\r\nContent-Type: " + c.type + "\r\n")) << c.request;
    EXPECT_THAT(Body(response), HasSubstr(c.contains)) << c.request;
    EXPECT_THAT(response, HasSubstr("\r\nContent-Security-Policy: default-src 'self'; "
                                    "frame-ancestors 'none'"))
        << c.request;
    EXPECT_THAT(response, HasSubstr("\r\nX-Content-Type-Options: nosniff\r\n")) << c.request;
    EXPECT_THAT(response, Not(HasSubstr("Access-Control-"))) << c.request;
    if (c.status == 405) {
      EXPECT_THAT(response, HasSubstr("\r\nAllow: ")) << c.request;
    }
    if (c.status == 302) {
      EXPECT_THAT(response, HasSubstr("\r\nLocation: /\r\n")) << c.request;
    }
  }
  EXPECT_THAT(accesses(), IsEmpty());
}

// The document and the welcome page tell what the responder says now: the service name and the
// host name it holds, after a rename too, and the extended functions served.
TEST_F(WebServerTest, IdentificationFollowsTheAnnouncedNames) {
  std::string description = "KARVEN PCI-DIO24D/H SIM on bench3";
  std::string host = "bench3.local";
  server_->setAnnounced([&] { return description; }, [&] { return host; });
  server_->setResources(
      [&] { return std::vector<std::string>{"TCPIP::" + host + "::5025::SOCKET"}; });
  server_->setFunctions({remote::http::kVxi11Function});
  struct Case {
    std::string description, host;
  };
  const Case cases[] = {{"KARVEN PCI-DIO24D/H SIM on bench3", "bench3.local"},
                        {"KARVEN PCI-DIO24D/H SIM on bench3 #2", "bench3-2.local"}};
  for (const Case& c : cases) {
    description = c.description;
    host = c.host;
    const std::string body = Body(exchange(Get("/lxi/identification")));
    EXPECT_THAT(body, HasSubstr("<UserDescription>" + c.description + "</UserDescription>"));
    EXPECT_THAT(body, HasSubstr("<Hostname>" + c.host + "</Hostname>"));
    EXPECT_THAT(body, HasSubstr("<InstrumentAddressString>TCPIP::" + c.host +
                                "::5025::SOCKET</InstrumentAddressString>"));
    EXPECT_THAT(body, HasSubstr("FunctionName=\"LXI VXI-11 Discovery and Identification\""));
    // The request came in on loopback: the interface that holds 127.0.0.1.
    EXPECT_THAT(body, HasSubstr("<IPAddress>127.0.0.1</IPAddress>"));
    EXPECT_THAT(body, HasSubstr("<SubnetMask>255.0.0.0</SubnetMask>"));
    EXPECT_THAT(body, HasSubstr("<IdentificationURL>http://127.0.0.1:40000/lxi/identification"));
    // The welcome page says the same.
    const std::string page = Body(exchange(Get("/")));
    EXPECT_THAT(page, HasSubstr("<dd id=\"description\">" + c.description + "</dd>"));
    EXPECT_THAT(page, HasSubstr("<dd id=\"host\">" + c.host));
    EXPECT_THAT(page, HasSubstr("<li>TCPIP::" + c.host + "::5025::SOCKET</li>"));
    EXPECT_THAT(page, HasSubstr("<dd id=\"lxi-functions\">LXI VXI-11 Discovery and "
                                "Identification</dd>"));
  }
  // Nothing announced: no mDNS name, the address the request came to, as the LXI welcome page
  // names the instrument then.
  host.clear();
  EXPECT_THAT(Body(exchange(Get("/"))), HasSubstr("<dd id=\"host\">127.0.0.1</dd>"));
  EXPECT_THAT(Body(exchange(Get("/lxi/identification"))),
              HasSubstr("<Hostname>127.0.0.1</Hostname>"));
}

// The LAN configuration page: the description and announcing, changed only by an action of the
// page's own JSON (the one check of every change), spaces only meaning the default; the network
// read-only. The change has no way in but the page's actions.
TEST_F(WebServerTest, LanPageSetsTheDescriptionAndAnnouncing) {
  EXPECT_EQ(Status(exchange(Post(R"({"action":"lan","description":"x","announce":1})",
                                 "application/json", std::string(kHost)))),
            403);  // without settings to keep, nothing to change
  std::vector<std::pair<std::string, bool>> applied;
  server_->setLanSettings(
      [&] {
        remote::http::LanPage page;
        page.description = applied.empty() ? "" : applied.back().first;
        page.defaultName = "KARVEN PCI-DIO24D/H SIM on bench3";
        page.announce = applied.empty() || applied.back().second;
        return page;
      },
      [&](const std::string& description, bool announce) {
        applied.emplace_back(description, announce);
        return std::string();
      });
  const std::string page = Body(exchange(Get("/lan")));
  EXPECT_THAT(page, HasSubstr("placeholder=\"KARVEN PCI-DIO24D/H SIM on bench3\""));
  EXPECT_THAT(page, HasSubstr("id=\"announce\" name=\"announce\" type=\"checkbox\" checked"));
  EXPECT_THAT(page, HasSubstr("<dd id=\"addresses\">127.0.0.1/8"));
  EXPECT_THAT(page, HasSubstr("(read-only)"));
  EXPECT_THAT(page, HasSubstr("<dt>DNS servers</dt><dd id=\"dns\">"));
  EXPECT_THAT(page, Not(HasSubstr("<!--@")));
  EXPECT_THAT(Body(exchange(Get("/"))), HasSubstr("<a id=\"lan-link\" href=\"/lan\">"));
  struct Case {
    std::string body, type, headers;
    int status;
    std::string applied;  // the description applied; "-" none
  };
  const std::string host(kHost);
  const Case cases[] = {
      {R"({"action":"lan","description":"  Relay rack 3 ","announce":1})", "application/json", host,
       200, "Relay rack 3"},
      {R"({"action":"lan","description":"   ","announce":0})", "application/json", host, 200, ""},
      {R"({"action":"lan","description":"x","announce":1})", "text/plain", host, 403, "-"},
      {R"({"action":"lan","description":"x","announce":1})", "application/json",
       host + "Origin: http://evil.example\r\n", 403, "-"},
      {R"({"action":"lan","description":"x","announce":1})", "application/json",
       "Host: evil.example:40000\r\n", 421, "-"},
      {R"({"action":"lan","description":")" + std::string(64, 'd') + R"(","announce":1})",
       "application/json", host, 400, "-"},
      {"{\"action\":\"lan\",\"description\":\"caf\xC3\xA9\",\"announce\":1}", "application/json",
       host, 400, "-"},
      {R"({"action":"lan","description":"x","announce":2})", "application/json", host, 400, "-"},
      {R"({"action":"lan","description":"x"})", "application/json", host, 400, "-"},
      {R"({"action":"lan","description":1,"announce":1})", "application/json", host, 400, "-"},
  };
  for (const Case& c : cases) {
    const std::size_t before = applied.size();
    EXPECT_EQ(Status(exchange(Post(c.body, c.type, c.headers))), c.status) << c.body;
    if (c.applied == "-") {
      EXPECT_EQ(applied.size(), before) << c.body;
    } else {
      ASSERT_EQ(applied.size(), before + 1) << c.body;
      EXPECT_EQ(applied.back().first, c.applied) << c.body;
    }
  }
  EXPECT_FALSE(applied.back().second);
  EXPECT_THAT(Body(exchange(Get("/lan"))), Not(HasSubstr("checkbox\" checked")));
  EXPECT_EQ(Status(exchange("DELETE /lan HTTP/1.1\r\n" + host + "\r\n")), 405);
  // The page's own address takes no change: a change passes the actions' check or none.
  const std::size_t before = applied.size();
  EXPECT_EQ(Status(exchange(Post(R"({"action":"lan","description":"y","announce":1})",
                                 "application/json", host, "/lan"))),
            405);
  EXPECT_EQ(applied.size(), before);
}

// Keep-alive: requests on one connection, even in one packet, are answered in order and the
// connection stays; "Connection: close" ends it after the answer.
TEST_F(WebServerTest, ConnectionsStayForMoreRequests) {
  const ConnectionId connection = browser().connect();
  const std::string both = exchangeOn(connection, Get("/panel.css") + Get("/nothing"));
  EXPECT_THAT(both, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(both, HasSubstr("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_LT(both.find("200 OK"), both.find("404 Not Found"));
  EXPECT_TRUE(browser().open(connection));
  EXPECT_EQ(Status(exchangeOn(connection, Get("/level/0.svg"))), 200);
  const std::string last =
      exchangeOn(connection, Get("/", std::string(kHost) + "Connection: close\r\n"));
  EXPECT_EQ(Status(last), 200);
  EXPECT_THAT(last, HasSubstr("Connection: close"));
  EXPECT_TRUE(browser().finished(connection));
}

// Whatever breaks the protocol or a bound gets its status once, and the connection ends.
TEST_F(WebServerTest, BrokenAndOversizedRequestsEndTheConnection) {
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n" + std::string(kHost) + "Content-Length: x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n" + std::string(kHost) + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n",
       400},
      {"GET\x01 / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n" + std::string(kHost) + "\r\n", 505},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + kHost + "\r\n", 431},
      {"GET / HTTP/1.1\r\n" + std::string(kHost) + "X: " + std::string(8200, 'b') + "\r\n\r\n",
       431},
      {"POST /action HTTP/1.1\r\n" + std::string(kHost) + "Content-Length: 16385\r\n\r\n", 413},
      {"POST /action HTTP/1.1\r\n" + std::string(kHost) +
           "Transfer-Encoding: chunked\r\n\r\n4001\r\n" + std::string(16385, '{') + "\r\n0\r\n\r\n",
       413},
  };
  for (const Case& c : cases) {
    const ConnectionId connection = browser().connect();
    const std::string response = exchangeOn(connection, c.request);
    EXPECT_EQ(Status(response), c.status) << c.request.substr(0, 60);
    EXPECT_EQ(
        response.find("Content-Security-Policy", response.find("Content-Security-Policy") + 1),
        std::string::npos)
        << "answered once";
    EXPECT_FALSE(browser().open(connection)) << c.request.substr(0, 60);
  }
  EXPECT_THAT(accesses(), IsEmpty());
}

// Raw requests as a hostile client sends them: each gets its status, and the board is written
// only where the answer is 2xx. Each is sent whole and then byte by byte, with the same result.
TEST_F(WebServerTest, RawRequestsAreReadByTheProtocolsRules) {
  const std::string click = R"({"action":"channel","channel":13})";  // 0x21 bytes
  const std::string host = kHost;
  const std::string json = "Content-Type: application/json\r\n";
  const std::string chunk = "21\r\n" + click;
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool stays = false;  // the connection stays after an answer of 400 or more
  };
  const Case cases[] = {
      {"chunked", Chunked(host + json, chunk + "\r\n0\r\n\r\n"), 200},
      {"chunk data then XX", Chunked(host + json, chunk + "XX0\r\n\r\n"), 400},
      {"chunk data then LF LF", Chunked(host + json, chunk + "\n\n0\r\n\r\n"), 400},
      {"chunk data then CR CR", Chunked(host + json, chunk + "\r\r0\r\n\r\n"), 400},
      {"chunk extension", Chunked(host + json, "21;x=\"y\"\r\n" + click + "\r\n0\r\n\r\n"), 200},
      {"type in the trailer only", Chunked(host, chunk + "\r\n0\r\n" + json + "\r\n"), 403, true},
      {"host in the trailer only", Chunked(json, chunk + "\r\n0\r\n" + host + "\r\n"), 400},
      {"a trailer changes nothing",
       Chunked(host + json, chunk + "\r\n0\r\nOrigin: http://evil.example\r\n\r\n"), 200},
      {"space before a colon",
       Post(click, "application/json", host + "Origin : http://evil.example\r\n"), 400},
      {"space before a trailer's colon",
       Chunked(host + json, chunk + "\r\n0\r\nOrigin : x\r\n\r\n"), 400},
      {"a field with no name", Post(click, "application/json", host + ": x\r\n"), 400},
      {"a folded value",
       Post(click, "application/json", host + "Origin: \r\n http://evil.example\r\n"), 400},
      {"a folded host", "GET / HTTP/1.1\r\nHost: 127.0.0.1:40000\r\n\tevil.example\r\n\r\n", 400},
      {"two hosts", Post(click, "application/json", host + "Host: evil.example\r\n"), 400},
      {"the same host twice", Get("/", host + host), 400},
      {"two origins",
       Post(click, "application/json",
            host + "Origin: http://127.0.0.1:40000\r\nOrigin: http://evil.example\r\n"),
       400},
      {"two types", Post(click, "application/json", host + "Content-Type: text/plain\r\n"), 400},
      {"the same type twice", Post(click, "application/json", host + json), 200},
      {"two lengths",
       "POST /action HTTP/1.1\r\n" + host + json +
           "Content-Length: 33\r\nContent-Length: 34\r\n\r\n" + click + " ",
       400},
      {"no host", Post(click, "application/json", ""), 400},
      {"an empty host", Get("/", "Host: \r\n"), 400},
      {"a host with user", Get("/", "Host: u@127.0.0.1:40000\r\n"), 400},
      {"a host with a space", Get("/", "Host: 127.0.0.1 :40000\r\n"), 400},
      {"absolute form", "GET http://127.0.0.1:40000/panel.css HTTP/1.1\r\n" + host + "\r\n", 200},
      {"absolute form, query only", "GET http://127.0.0.1:40000?x HTTP/1.1\r\n" + host + "\r\n",
       200},
      {"absolute action",
       "POST http://127.0.0.1:40000/action HTTP/1.1\r\nHost: localhost\r\n" + json +
           "Origin: http://127.0.0.1:40000\r\nContent-Length: 33\r\n\r\n" + click,
       200},
      {"absolute form names another",
       "POST http://evil.example:40000/action HTTP/1.1\r\n" + host + json +
           "Content-Length: 33\r\n\r\n" + click,
       421},
      {"absolute form of another scheme",
       "GET https://127.0.0.1:40000/ HTTP/1.1\r\n" + host + "\r\n", 421},
      {"absolute form with user", "GET http://u@127.0.0.1:40000/ HTTP/1.1\r\n" + host + "\r\n",
       400},
      {"absolute form, no host", "GET http://127.0.0.1:40000/ HTTP/1.1\r\n\r\n", 400},
      {"neither path nor URL", "GET panel.css HTTP/1.1\r\n" + host + "\r\n", 400},
      {"gzip then chunked",
       "POST /action HTTP/1.1\r\n" + host + json + "Transfer-Encoding: gzip, chunked\r\n\r\n" +
           chunk + "\r\n0\r\n\r\n",
       501},
      {"chunked twice in one field",
       "POST /action HTTP/1.1\r\n" + host + json + "Transfer-Encoding: chunked, chunked\r\n\r\n" +
           chunk + "\r\n0\r\n\r\n",
       400},
      {"chunked, an HTTP/1.0 request",
       "POST /action HTTP/1.0\r\n" + host + json + "Transfer-Encoding: chunked\r\n\r\n" + chunk +
           "\r\n0\r\n\r\n",
       400},
      {"HTTP/1.0 action",
       "POST /action HTTP/1.0\r\n" + host + json + "Content-Length: 33\r\n\r\n" + click, 200},
      {"HTTP/1.0, no host", "GET / HTTP/1.0\r\n\r\n", 400},
      {"an expectation not met", Post(click, "application/json", host + "Expect: 200-ok\r\n"), 417},
      {"CONNECT", "CONNECT 127.0.0.1:40000 HTTP/1.1\r\n" + host + "\r\n", 501},
      {"HEAD of the action", "HEAD /action HTTP/1.1\r\n" + host + "\r\n", 405, true},
      {"NUL in the command box", Post(R"({"action":"command","text":"1\u00003","key":"+"})"), 400,
       true},
  };
  for (const bool byteByByte : {false, true}) {
    for (const Case& c : cases) {
      recorder_.clear();
      const ConnectionId connection = browser().connect();
      std::string response;
      if (byteByByte) {
        for (const char byte : c.request) {
          browser().write(connection, std::string(1, byte));
          app_.runUntilIdle();
        }
        response = browser().read(connection);
      } else {
        response = exchangeOn(connection, c.request);
      }
      const std::string how = std::string(c.name) + (byteByByte ? ", byte by byte" : "");
      EXPECT_EQ(Status(response), c.status) << how << "\n" << response.substr(0, 200);
      const bool action = c.request.rfind("POST", 0) == 0;
      EXPECT_EQ(!accesses().empty(), action && c.status / 100 == 2) << how;
      if (c.status >= 400) {
        EXPECT_EQ(browser().open(connection), c.stays) << how << ": whether the connection stays";
      }
      browser().hangUp(connection);
    }
  }
}

// The error's text is whole, whatever the command box held.
TEST_F(WebServerTest, TheCommandBoxsErrorsAreWhole) {
  const std::string nul = exchange(Post(R"({"action":"command","text":"1\u00003","key":"+"})"));
  EXPECT_EQ(Body(nul), "The command box takes no control characters\n");
  const std::string answer = exchange(Post(R"({"action":"command","text":"1x3","key":"+"})"));
  EXPECT_THAT(Body(answer), HasSubstr("'1x3' is not a valid integer value."));
}

// HEAD is GET without a body: the same head and length, and a pipelined GET after it reads its
// own answer; no answer to a HEAD carries a body.
TEST_F(WebServerTest, HeadIsGetWithoutTheBody) {
  const std::string get = exchange(Get("/panel.css"));
  const ConnectionId connection = browser().connect();
  const std::string both =
      exchangeOn(connection, "HEAD /panel.css HTTP/1.1\r\n" + std::string(kHost) + "\r\n" +
                                 Get("/level/0.svg"));
  const std::string head = get.substr(0, get.find("\r\n\r\n") + 4);
  ASSERT_THAT(both, StartsWith(head));
  EXPECT_THAT(head, HasSubstr("\r\nContent-Length: " + std::to_string(Body(get).size()) + "\r\n"));
  const std::string second = both.substr(head.size());
  EXPECT_THAT(second, StartsWith("HTTP/1.1 200 OK\r\nContent-Type: image/svg+xml\r\n"));
  EXPECT_TRUE(browser().open(connection));

  struct Case {
    std::string target;
    int status;
  };
  for (const Case& c : {Case{"/nothing", 404}, Case{"/action", 405}, Case{"/events", 200},
                        Case{"/lxi/identification", 200}}) {
    const ConnectionId page = browser().connect();
    const std::string answer =
        exchangeOn(page, "HEAD " + c.target + " HTTP/1.1\r\n" + std::string(kHost) + "\r\n" +
                             Get("/panel.css"));
    EXPECT_EQ(Status(answer), c.status) << c.target;
    const std::size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << c.target;
    EXPECT_THAT(answer.substr(end + 4), StartsWith("HTTP/1.1 200 OK\r\nContent-Type: text/css"))
        << c.target << ": nothing between the HEAD's answer and the next";
  }
  EXPECT_EQ(server_->streams(), 0u) << "a HEAD opens no stream";
  EXPECT_THAT(exchange("HEAD /action HTTP/1.1\r\n" + std::string(kHost) + "\r\n"),
              HasSubstr("\r\nAllow: POST\r\n"));
  EXPECT_THAT(exchange("POST / HTTP/1.1\r\n" + std::string(kHost) + "Content-Length: 0\r\n\r\n"),
              HasSubstr("\r\nAllow: GET, HEAD\r\n"));
}

// An offer to switch protocols is not taken: no 101, and the connection goes on as HTTP/1.1.
TEST_F(WebServerTest, UpgradeOffersAreAnsweredAsHttp11) {
  for (const std::string offer :
       {"Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
        "Connection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\nHTTP2-Settings: "
        "AAMAAABkAAQAAP__\r\n"}) {
    const ConnectionId connection = browser().connect();
    const std::string first = exchangeOn(connection, Get("/", std::string(kHost) + offer));
    EXPECT_EQ(Status(first), 200) << offer;
    EXPECT_EQ(Status(exchangeOn(connection, Get("/panel.css"))), 200) << offer;
    EXPECT_TRUE(browser().open(connection)) << offer;
  }
}

// HTTP/1.0 is served as HTTP/1.1 answers it: the connection ends after the answer unless the
// request asks to keep it.
TEST_F(WebServerTest, Http10RequestsAreServed) {
  const ConnectionId once = browser().connect();
  const std::string answer =
      exchangeOn(once, "GET /panel.css HTTP/1.0\r\n" + std::string(kHost) + "\r\n");
  EXPECT_EQ(Status(answer), 200);
  EXPECT_THAT(answer, HasSubstr("\r\nConnection: close\r\n"));
  EXPECT_TRUE(browser().finished(once));
  const ConnectionId kept = browser().connect();
  const std::string request =
      "GET /panel.css HTTP/1.0\r\n" + std::string(kHost) + "Connection: keep-alive\r\n\r\n";
  EXPECT_EQ(Status(exchangeOn(kept, request)), 200);
  EXPECT_EQ(Status(exchangeOn(kept, request)), 200);
  EXPECT_TRUE(browser().open(kept));
}

// A client that waits to send its body is told to go on; one that sends it at once is not.
TEST_F(WebServerTest, ExpectContinueIsAnswered) {
  const std::string click = R"({"action":"channel","channel":13})";
  const std::string head = "POST /action HTTP/1.1\r\n" + std::string(kHost) +
                           "Content-Type: application/json\r\nExpect: 100-continue\r\n"
                           "Content-Length: 33\r\n\r\n";
  const ConnectionId waits = browser().connect();
  EXPECT_EQ(exchangeOn(waits, head), "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_THAT(accesses(), IsEmpty());
  const std::string answer = exchangeOn(waits, click);
  EXPECT_EQ(Status(answer), 200);
  EXPECT_EQ(level(13), 0);
  const ConnectionId atOnce = browser().connect();
  EXPECT_EQ(Status(exchangeOn(atOnce, head + click)), 200) << "no 100 before the answer";
  EXPECT_EQ(level(13), 1);
  // Pipelined after another request, the 100 comes after that request's answer.
  const ConnectionId piped = browser().connect();
  const std::string both = exchangeOn(piped, Get("/panel.css") + head);
  EXPECT_THAT(both, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(both, testing::EndsWith(std::string(remote::http::PanelStyle()) +
                                      "HTTP/1.1 100 Continue\r\n\r\n"));
}

// Every byte of a request counts: endless chunk extensions, chunk sizes or trailers end at a
// bound, as an endless head does.
TEST_F(WebServerTest, ChunkFramingIsBounded) {
  const std::string head = "POST /action HTTP/1.1\r\n" + std::string(kHost) +
                           "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string start;
    std::string again;  // sent over and over
  };
  const Case cases[] = {
      {"an extension's name", head + "1;", "a"},      {"an extension's value", head + "1;a=", "b"},
      {"a quoted extension", head + "1;a=\"", "b"},   {"empty extensions", head + "1", ";"},
      {"one-byte chunks", head, "1\r\n{\r\n"},        {"a trailer", head + "0\r\nX: ", "x"},
      {"trailer fields", head + "0\r\n", "X: x\r\n"},
  };
  for (const Case& c : cases) {
    const ConnectionId connection = browser().connect();
    browser().write(connection, c.start);
    std::size_t sent = c.start.size();
    std::string block;
    while (block.size() < 4096) block += c.again;
    for (int k = 0; k < 256 && browser().open(connection); ++k) {
      browser().write(connection, block);
      sent += block.size();
    }
    app_.runUntilIdle();
    EXPECT_EQ(Status(browser().read(connection)), 413) << c.name;
    EXPECT_FALSE(browser().open(connection)) << c.name;
    EXPECT_LE(sent, remote::http::kMaxRequest + 2 * block.size()) << c.name;
  }
  EXPECT_THAT(accesses(), IsEmpty());
}

// Forty pages opened at the same moment: 32 streams and 503 for the rest, none closed
// without an answer; the streams do not wait for places for requests.
TEST_F(WebServerTest, FortyPagesAtOnceGetThirtyTwoStreamsAndThe503) {
  std::vector<ConnectionId> pages;
  for (int k = 0; k < 40; ++k) pages.push_back(browser().connect());
  for (const ConnectionId page : pages) browser().write(page, Get("/events"));
  app_.runUntilIdle();
  int streams = 0;
  int busy = 0;
  for (const ConnectionId page : pages) {
    const std::string answer = browser().read(page);
    if (Status(answer) == 200 && browser().open(page)) ++streams;
    if (Status(answer) == 503 && !browser().open(page)) ++busy;
  }
  EXPECT_EQ(streams, 32);
  EXPECT_EQ(busy, 8);
  EXPECT_EQ(server_->streams(), remote::kMaxEventStreams);
  EXPECT_EQ(server_->connections() + server_->waiting(), 0u);
}

// Connections that hold every place for requests with heads that never end keep no page from
// its stream, and one over every bound is told so.
TEST_F(WebServerTest, HeldPlacesForRequestsKeepNoPageFromItsStream) {
  std::vector<ConnectionId> slow;
  for (std::size_t k = 0; k < remote::kMaxWebConnections; ++k) {
    slow.push_back(browser().connect());
    browser().write(slow.back(), "GET / HTTP/1.1\r\nX: ");
  }
  EXPECT_EQ(server_->connections(), remote::kMaxWebConnections);
  const ConnectionId page = browser().connect();
  EXPECT_THAT(exchangeOn(page, Get("/events")), StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(server_->streams(), 1u);
  // Another request waits for no place: 503, and the connection ends.
  const ConnectionId other = browser().connect();
  const std::string refused = exchangeOn(other, Get("/"));
  EXPECT_EQ(Status(refused), 503);
  EXPECT_THAT(refused, HasSubstr("\r\nRetry-After: 1\r\n"));
  EXPECT_FALSE(browser().open(other));
  // Waiting connections that send nothing get 503 within 3 s; over every bound, at once.
  std::vector<ConnectionId> idle;
  for (std::size_t k = 0; k < remote::kMaxWaitingConnections; ++k)
    idle.push_back(browser().connect());
  EXPECT_EQ(server_->waiting(), remote::kMaxWaitingConnections);
  const ConnectionId over = browser().connect();
  EXPECT_EQ(Status(browser().read(over)), 503);
  EXPECT_FALSE(browser().open(over));
  app_.advance(3000);
  for (const ConnectionId connection : idle) {
    EXPECT_EQ(Status(browser().read(connection)), 503);
    EXPECT_FALSE(browser().open(connection));
  }
  EXPECT_EQ(server_->waiting(), 0u);
  // A place that came free serves a waiting connection as any other.
  browser().hangUp(slow[0]);
  app_.runUntilIdle();
  const ConnectionId late = browser().connect();
  EXPECT_EQ(Status(exchangeOn(late, Get("/panel.css"))), 200);
  EXPECT_TRUE(browser().open(late));
  EXPECT_TRUE(browser().open(page));
}

// A mebibyte of head, however it comes, costs at most the head's bound before the connection
// ends; one byte at a time gets no further than 10 s.
TEST_F(WebServerTest, SlowAndEndlessHeadsAreCutOff) {
  const ConnectionId endless = browser().connect();
  browser().write(endless, "GET / HTTP/1.1\r\nX: ");
  for (int k = 0; k < 256 && browser().open(endless); ++k)
    browser().write(endless, std::string(4096, 'x'));
  app_.runUntilIdle();
  EXPECT_EQ(Status(browser().read(endless)), 431);
  EXPECT_FALSE(browser().open(endless));

  const ConnectionId slow = browser().connect();
  const std::string request = Get("/");
  std::size_t sent = 0;
  for (int second = 0; second < 12 && browser().open(slow); ++second) {
    browser().write(slow, request.substr(sent++, 1));
    app_.advance(1000);
  }
  EXPECT_FALSE(browser().open(slow)) << "still open after " << sent << " bytes";
  EXPECT_LE(sent, 12u);
  EXPECT_EQ(browser().read(slow), "");
  // A connection that sends its request in time is served however long it stays.
  const ConnectionId idle = browser().connect();
  app_.advance(9000);
  EXPECT_EQ(Status(exchangeOn(idle, Get("/panel.css"))), 200);
  app_.advance(9000);
  EXPECT_EQ(Status(exchangeOn(idle, Get("/panel.css"))), 200);
  app_.advance(12000);
  EXPECT_FALSE(browser().open(idle)) << "an idle connection goes after 10 s";
}

TEST_F(WebServerTest, SeventeenthConnectionAndThirtyThirdStreamAreRefused) {
  std::vector<ConnectionId> streams;
  for (std::size_t i = 0; i < remote::kMaxEventStreams; ++i) streams.push_back(openStream());
  EXPECT_EQ(server_->streams(), remote::kMaxEventStreams);
  // Streams do not take the places of requests.
  std::vector<ConnectionId> connections;
  for (std::size_t i = 0; i < remote::kMaxWebConnections; ++i)
    connections.push_back(browser().connect());
  // A further one is read for its one request, and told that there is no place for it.
  const ConnectionId extra = browser().connect();
  EXPECT_EQ(Status(exchangeOn(extra, Get("/panel.css"))), 503);
  EXPECT_FALSE(browser().open(extra));
  for (const ConnectionId connection : connections) EXPECT_TRUE(browser().open(connection));
  EXPECT_EQ(Status(exchangeOn(connections[0], Get("/events"))), 503);
  EXPECT_FALSE(browser().open(connections[0]));
  // The place that freed up is taken by the next browser.
  const ConnectionId next = browser().connect();
  EXPECT_EQ(Status(exchangeOn(next, Get("/panel.css"))), 200);
  EXPECT_TRUE(browser().open(next));
  for (const ConnectionId stream : streams) EXPECT_TRUE(browser().open(stream));
}

// A request for a name that is not this machine's (another site's name made to point here)
// and an action that another site's page could send change nothing.
TEST_F(WebServerTest, ForeignHostsAndCrossSiteActionsChangeNothing) {
  const std::string click = R"({"action":"channel","channel":13})";
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {Get("/", "Host: evil.example\r\n"), 421},
      {Get("/", "Host: evil.example:40000\r\n"), 421},
      {Get("/", "Host: 127.0.0.1:40001\r\n"), 421},
      {Get("/", "Host: 127.0.0.2:40000\r\n"), 421},
      {Get("/", ""), 400},
      {Get("/events", "Host: evil.example:40000\r\n"), 421},
      {Post(click, "application/json", "Host: evil.example:40000\r\n"), 421},
      {Post(click, "application/json", "Host: localhost.evil.example:40000\r\n"), 421},
      {Post(click, "application/json", std::string(kHost) + "Origin: http://evil.example\r\n"),
       403},
      {Post(click, "application/json", std::string(kHost) + "Origin: null\r\n"), 403},
      {Post(click, "application/json", std::string(kHost) + "Origin: http://127.0.0.1:40001\r\n"),
       403},
      {Post("action=channel&channel=13", "application/x-www-form-urlencoded"), 403},
      {Post(click, "text/plain"), 403},
      {Post(click, "text/plain;charset=UTF-8"), 403},
      {Post(click, "multipart/form-data; boundary=x"), 403},
      {Post(click, ""), 403},
      {Post(click, "application/jsonx"), 403},
      {Post("{\"action\":\"channel\",\"channel\":13", "application/json"), 400},
      {Post("{\"action\":\"channel\",\"channel\":192}"), 400},
      {Post("{\"action\":\"channel\",\"channel\":-1}"), 400},
      {Post("{\"action\":\"channel\",\"channel\":\"13\"}"), 400},
      {Post("{\"action\":\"scpi\",\"line\":\"*RST\"}"), 400},
      {Post("[\"channel\",13]"), 400},
  };
  for (const Case& c : cases) {
    const std::string response = exchange(c.request);
    EXPECT_EQ(Status(response), c.status) << c.request;
    EXPECT_THAT(response, HasSubstr("Content-Security-Policy")) << c.request;
  }
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(level(13), 1);
  // The names this machine answers to, with and without the port, and its own page's origin.
  for (const std::string host : {"127.0.0.1:40000", "127.0.0.1", "localhost:40000", "LOCALHOST",
                                 "bench-pc:40000", "Bench-PC"})
    EXPECT_EQ(Status(exchange(Get("/", "Host: " + host + "\r\n"))), 200) << host;
  EXPECT_EQ(Status(exchange(Post(click, "application/json; charset=utf-8",
                                 std::string(kHost) + "Origin: http://127.0.0.1:40000\r\n"))),
            200);
  EXPECT_EQ(level(13), 0);
}

// On every address of the machine, a browser reaches it by any of its addresses.
TEST_F(WebServerTest, OnEveryAddressAnyAddressLiteralIsThisMachine) {
  remote::WebServer wide(app_, *instrument_);
  wide.setHostName("bench-pc");
  wide.listen("0.0.0.0", 8080);
  support::FakeListener& peers = *app_.listener;
  const std::string port = wide.address().substr(wide.address().rfind(':'));
  auto status = [&](const std::string& host) {
    const ConnectionId connection = peers.connect();
    peers.write(connection, Get("/", "Host: " + host + "\r\n"));
    app_.runUntilIdle();
    return Status(peers.read(connection));
  };
  EXPECT_EQ(status("192.168.1.20" + port), 200);
  EXPECT_EQ(status("[fe80::1]" + port), 200);
  EXPECT_EQ(status("bench-pc" + port), 200);
  // The mDNS name the responder holds, as it holds it now.
  std::string mdns = "bench-pc.local";
  wide.setAnnounced([] { return std::string("KARVEN"); }, [&] { return mdns; });
  EXPECT_EQ(status("bench-pc.local" + port), 200);
  EXPECT_EQ(status("Bench-PC.local." + port), 200);
  mdns = "bench-pc-2.local";
  EXPECT_EQ(status("bench-pc-2.local" + port), 200);
  EXPECT_EQ(status("bench-pc.local.evil.example" + port), 421);
  EXPECT_EQ(status("evil.example" + port), 421);
  EXPECT_EQ(status("192.168.1.20.evil.example" + port), 421);
}

// A page's click on an indicator is the window's click: the same bank write, the same picture.
TEST_F(WebServerTest, AClickOnAnIndicatorIsTheWindowsClick) {
  const ConnectionId page = browser().connect();
  const std::string answer = exchangeOn(page, Post(R"({"action":"channel","channel":13})"));
  EXPECT_EQ(Status(answer), 200);
  EXPECT_EQ(Body(answer), "{\"errors\":[]}");
  EXPECT_EQ(accesses(), unit::ExpectedBankWrite(base_, 1, 0xDF));
  EXPECT_EQ(board_.bankOutputs(1), 0xDF);
  EXPECT_TRUE(picture(13) == window().LevelBitmaps[0]);
  EXPECT_EQ(window().ChannelImages[13]->screenReaderState(), "level 0");
  recorder_.clear();
  support::click(*window().ChannelImages[13]);
  const auto windows = accesses();
  EXPECT_EQ(windows, unit::ExpectedBankWrite(base_, 1, 0xFF));
  recorder_.clear();
  exchangeOn(page, Post(R"({"action":"channel","channel":13})"));
  support::click(*window().ChannelImages[13]);
  const auto both = accesses();
  ASSERT_EQ(both.size(), 2 * windows.size());
  EXPECT_EQ(std::vector(both.begin(), both.begin() + windows.size()),
            unit::ExpectedBankWrite(base_, 1, 0xDF));
  EXPECT_EQ(std::vector(both.begin() + windows.size(), both.end()), windows);
}

// The clock buttons and the command box act as the window's do.
TEST_F(WebServerTest, ClockButtonsAndTheCommandBoxActAsTheWindows) {
  const ConnectionId page = browser().connect();
  exchangeOn(page, Post(R"({"action":"clock","line":1})"));
  const auto pages = accesses();
  EXPECT_THAT(ClocksWritten(pages, base_), ElementsAre(1));
  EXPECT_TRUE(window().ClockButtons[1]->down());
  EXPECT_FALSE(board_.clockLine(1));
  recorder_.clear();
  support::clickButton(*window().ClockButtons[1]);  // up again
  support::clickButton(*window().ClockButtons[1]);  // down: the page's transition
  const auto windows = accesses();
  EXPECT_EQ(std::vector(windows.begin() + windows.size() / 2, windows.end()), pages);

  struct Case {
    std::string text;
    std::string key;
    std::vector<int> banks;
    std::string error;  // what the page shows, empty for none
  };
  const Case cases[] = {
      {"13", "-", {1}, ""},
      {"  $0D", "+", {1}, ""},
      {"20", "-", {2}, ""},
      {"abc", "+", {}, "'abc' is not a valid integer value."},
      {"", "-", {}, "'' is not a valid integer value."},
      {"192", "+", {}, "-222,\"Data out of range"},
      {"-1", "+", {}, "-222,\"Data out of range"},
  };
  for (const Case& c : cases) {
    recorder_.clear();
    const std::string answer =
        exchangeOn(page, Post(R"({"action":"command","text":)" + remote::http::JsonString(c.text) +
                              R"(,"key":")" + c.key + "\"}"));
    EXPECT_EQ(Status(answer), 200) << c.text;
    EXPECT_EQ(banksWritten(), c.banks) << c.text << c.key;
    // The error as the page gets it: a JSON string, without its closing quote.
    const std::string shown = remote::http::JsonString(c.error);
    const std::string wanted =
        c.error.empty() ? "{\"errors\":[]}" : shown.substr(0, shown.size() - 1);
    EXPECT_THAT(Body(answer), HasSubstr(wanted)) << c.text;
    if (c.error.empty()) {
      EXPECT_EQ(Body(answer), wanted) << c.text;
    }
  }
  EXPECT_EQ(level(13), 1);
  EXPECT_EQ(level(20), 0);
  recorder_.clear();
  exchangeOn(page, Post(R"({"action":"command","text":"5","key":"C"})"));
  EXPECT_THAT(ClocksWritten(accesses(), base_), ElementsAre(2));
  EXPECT_TRUE(window().ClockButtons[2]->down());
}

// The page's identify control: the window shows itself, every page is told, nothing reaches the
// board, and another client's lock does not stand in its way (it is no setting); but it is an
// action like the others, refused where it is not the page's own.
TEST_F(WebServerTest, IdentifyFromThePage) {
  const ConnectionId stream = openStream();
  remote::Session script(*instrument_, "127.0.0.1:45678");
  std::string answer;
  event([&] { script.execute("SYST:LOCK:REQ?", answer); });
  auto& form = dynamic_cast<support::FakeForm&>(window().form());
  struct Case {
    std::string body;
    int status;
    bool identifying;  // afterwards
    std::string type = "application/json";
    std::string headers = std::string(kHost);
  };
  const Case cases[] = {
      {R"({"action":"identify","on":1})", 200, true},
      {R"({"action":"identify","on":2})", 400, true},
      {R"({"action":"identify","on":"0"})", 400, true},
      {R"({"action":"identify"})", 400, true},
      {R"({"action":"identify","on":0})", 200, false},
      {R"({"action":"identify","on":1})", 403, false, "text/plain"},
      {R"({"action":"identify","on":1})", 403, false, "application/json",
       std::string(kHost) + "Origin: http://evil.example\r\n"},
  };
  for (const Case& c : cases) {
    const std::string response = exchange(Post(c.body, c.type, c.headers));
    EXPECT_EQ(Status(response), c.status) << c.body;
    if (c.status == 200) {
      EXPECT_EQ(Body(response), "{\"errors\":[]}") << c.body;
    }
    EXPECT_EQ(form.identifying(), c.identifying) << c.body;
    app_.advance(remote::kFrameMilliseconds);
    if (c.status == 200) {
      EXPECT_THAT(browser().read(stream),
                  HasSubstr(std::string("\"identifying\":") + (c.identifying ? "true" : "false")))
          << c.body;
    }
  }
  // From SCPI the page follows as well.
  event([&] { script.execute("SYST:IDEN ON", answer); });
  app_.advance(remote::kFrameMilliseconds);
  EXPECT_THAT(browser().read(stream), HasSubstr("\"identifying\":true"));
  EXPECT_THAT(accesses(), IsEmpty());
}

// Under another client's lock a page's action writes nothing, and every page is told who holds
// it, escaped as any text that came from a client.
TEST_F(WebServerTest, UnderAnotherClientsLockThePageIsRefusedAndToldWho) {
  const ConnectionId stream = openStream();
  remote::Session script(*instrument_, "127.0.0.1:45678");
  std::string answer;
  event([&] { script.execute("SYST:LOCK:REQ?", answer); });
  EXPECT_EQ(answer, "1\n");
  app_.advance(remote::kFrameMilliseconds);
  EXPECT_THAT(browser().read(stream), HasSubstr("\"lock\":\"127.0.0.1:45678\""));
  const std::string refused = exchange(Post(R"({"action":"channel","channel":13})"));
  EXPECT_EQ(Status(refused), 200);
  EXPECT_THAT(Body(refused),
              HasSubstr("-203,\\\"Command protected;the instrument is locked by 127.0.0.1:45678"));
  exchange(Post(R"({"action":"clock","line":0})"));
  EXPECT_THAT(accesses(), IsEmpty());
  EXPECT_EQ(level(13), 1);
  event([&] { script.execute("SYST:LOCK:REL", answer); });
  app_.advance(remote::kFrameMilliseconds);
  EXPECT_THAT(browser().read(stream), HasSubstr("\"lock\":\"\""));

  remote::Session odd(*instrument_, "<img src=x onerror=alert(1)>");
  event([&] { odd.execute("SYST:LOCK:REQ?", answer); });
  app_.advance(remote::kFrameMilliseconds);
  const std::string shown = browser().read(stream);
  EXPECT_THAT(shown, HasSubstr("\\u003cimg src=x onerror=alert(1)\\u003e"));
  EXPECT_THAT(shown, Not(HasSubstr("<img")));
}

// Every change, whoever made it, reaches every page: after a quiet frame at once, else at the
// frame's end; a burst of changes is one event a frame that ends on the last state; a page
// that connects gets the whole state.
TEST_F(WebServerTest, PagesFollowEveryChangeOnceAFrame) {
  const ConnectionId first = openStream();
  const ConnectionId second = openStream();
  remote::Session script(*instrument_, "127.0.0.1:45678");
  std::string answer;
  app_.advance(remote::kFrameMilliseconds);
  event([&] { script.execute("CHAN 0,(@20)", answer); });
  std::string levels(192, '1');
  levels[20] = '0';
  const std::string expected = "data: {\"levels\":\"" + levels + "\",\"clocks\":\"111\"";
  EXPECT_THAT(browser().read(first), StartsWith(expected)) << "at once after a quiet frame";
  EXPECT_THAT(browser().read(second), StartsWith(expected));

  // The operator's click, then a burst of a script's lines within the frame: one event at the
  // frame's end, the last state.
  support::click(*window().ChannelImages[0]);
  for (int k = 0; k < 50; ++k)
    event([&] { script.execute("CHAN " + std::to_string(k % 2) + ",(@5)", answer); });
  EXPECT_EQ(browser().read(first), "") << "not twice in a frame";
  app_.advance(remote::kFrameMilliseconds);
  const std::string burst = browser().read(first);
  EXPECT_EQ(burst.find("data:", 1), std::string::npos) << burst;
  levels[0] = '0';
  levels[5] = '1';
  EXPECT_THAT(burst, HasSubstr("\"levels\":\"" + levels + "\""));
  // Nothing changed, nothing sent; a page that comes now gets the whole state at once.
  app_.advance(10 * remote::kFrameMilliseconds);
  EXPECT_EQ(browser().read(first), "");
  const ConnectionId late = browser().connect();
  EXPECT_THAT(exchangeOn(late, Get("/events")), HasSubstr("\"levels\":\"" + levels + "\""));
  EXPECT_EQ(server_->connections(), 0u);
  EXPECT_EQ(server_->streams(), 3u);
}

// A channel's label reaches the pages as the window shows it, escaped; cleared, it is gone.
TEST_F(WebServerTest, PagesFollowChannelLabels) {
  const ConnectionId stream = openStream();
  app_.advance(remote::kFrameMilliseconds);
  event([&] { setups_.change([](remote::SetupData& data) { data.labels[13] = "pump <b>"; }); });
  EXPECT_THAT(browser().read(stream), HasSubstr("\"labels\":{\"13\":\"pump \\u003cb\\u003e\"}"));
  app_.advance(remote::kFrameMilliseconds);
  event([&] { setups_.change([](remote::SetupData& data) { data.labels[13] = ""; }); });
  EXPECT_THAT(browser().read(stream), HasSubstr("\"labels\":{},\"groups\":{}}"));
}

// A browser that sends requests and never reads their answers is dropped at the bound.
TEST_F(WebServerTest, AConnectionThatDoesNotReadItsAnswersIsDropped) {
  const ConnectionId greedy = browser().connect();
  std::size_t most = 0;
  for (int k = 0; k < 200 && browser().open(greedy); ++k) {
    browser().write(greedy, Get("/level/0.svg") + Get("/level/1.svg"));
    app_.runUntilIdle();
    most = std::max(most, browser().unsent(greedy));
  }
  EXPECT_FALSE(browser().open(greedy));
  EXPECT_LE(most, remote::kMaxWebUnsent + 2 * 16 * 1024);
  EXPECT_EQ(server_->connections(), 0u);
}

// A page that does not read is dropped at the backlog's bound; the others go on.
TEST_F(WebServerTest, AStreamThatIsNotReadIsDropped) {
  const ConnectionId stuck = openStream();
  const ConnectionId reading = openStream();
  remote::Session script(*instrument_, "127.0.0.1:45678");
  std::string answer;
  std::size_t most = 0;
  for (int k = 0; k < 1000 && browser().open(stuck); ++k) {
    event([&] { script.execute("CHAN " + std::to_string(k % 2) + ",(@7)", answer); });
    app_.advance(remote::kFrameMilliseconds);
    most = std::max(most, browser().unsent(stuck));
    browser().read(reading);
  }
  EXPECT_FALSE(browser().open(stuck));
  EXPECT_LE(most, remote::kMaxStreamBacklog + 512);
  EXPECT_TRUE(browser().open(reading));
  EXPECT_EQ(server_->streams(), 1u);
}

// After a failed start-up the page shows the error box's text and the caption "KARVEN", and
// its actions change nothing.
class FailedStartWebTest : public unit::ConsoleTest {};

TEST_F(FailedStartWebTest, ThePageShowsTheFailure) {
  registry_ = board::MemoryRegistryStore();
  start();
  ASSERT_FALSE(window().started());
  remote::Instrument instrument(window(), "0");
  const remote::http::PanelState state = remote::http::ReadPanelState(instrument);
  EXPECT_FALSE(state.started);
  EXPECT_EQ(state.caption, "KARVEN");
  EXPECT_EQ(state.failure, window().startupFailure());
  EXPECT_FALSE(state.failure.empty());
  const std::string json = remote::http::StateJson(state);
  EXPECT_THAT(json, HasSubstr("\"started\":false"));
  remote::WebServer server(app_, instrument);
  server.listen("127.0.0.1", 0);
  recorder_.clear();
  const ConnectionId page = app_.listener->connect();
  app_.listener->write(page, Post(R"({"action":"channel","channel":13})"));
  app_.runUntilIdle();
  EXPECT_THAT(Body(app_.listener->read(page)), HasSubstr("-241,"));
  EXPECT_THAT(accesses(), IsEmpty());
}

// The page's file has a place for each value: each is filled, made inert, and none is left.
TEST(WebPage, EveryPlaceOfThePageIsFilled) {
  remote::http::Welcome welcome;
  welcome.identity = {"<m>", "M&2", "S\"1", "F'1"};
  welcome.host = "h<1>";
  welcome.resources = {"TCPIP::a::b<c>"};
  welcome.description = "d<2>";
  welcome.mac = "52-54-00-12-34-56";
  welcome.addresses = {"10.0.0.2", "fe80::1"};
  welcome.functions = {"F<3>", "G"};
  const std::string page = remote::http::PageHtml(welcome);
  for (const char* filled :
       {"<dd id=\"manufacturer\">&lt;m&gt;</dd>", "<dd id=\"model\">M&amp;2</dd>",
        "<dd id=\"serial\">S&quot;1</dd>", "<dd id=\"firmware\">F&#39;1</dd>",
        "<dd id=\"host\">h&lt;1&gt;</dd>",
        "<ul id=\"resources\"><li>TCPIP::a::b&lt;c&gt;</li></ul>",
        "<dd id=\"description\">d&lt;2&gt;</dd>", "<dd id=\"mac\">52-54-00-12-34-56</dd>",
        "<dd id=\"address\">10.0.0.2, fe80::1</dd>", "<dd id=\"lxi-functions\">F&lt;3&gt;, G</dd>"})
    EXPECT_THAT(page, HasSubstr(filled));
  EXPECT_THAT(page, Not(HasSubstr("<!--")));
  welcome.resources.clear();
  welcome.functions.clear();
  EXPECT_THAT(remote::http::PageHtml(welcome),
              HasSubstr("<ul id=\"resources\"><li>none: the front panel only</li></ul>"));
  EXPECT_THAT(remote::http::PageHtml(welcome), HasSubstr("<dd id=\"lxi-functions\">none</dd>"));
  // The LAN page's places too.
  remote::http::LanPage lan;
  lan.description = "r\"1";
  lan.defaultName = "KARVEN <x>";
  lan.announce = false;
  lan.addresses = {"10.0.0.2/24"};
  const std::string lanPage = remote::http::LanHtml(lan);
  for (const char* filled : {"value=\"r&quot;1\"", "placeholder=\"KARVEN &lt;x&gt;\"",
                             "type=\"checkbox\">", "<dd id=\"addresses\">10.0.0.2/24</dd>",
                             "<dd id=\"gateway\">none</dd>", "<dd id=\"announced\">none</dd>"})
    EXPECT_THAT(lanPage, HasSubstr(filled));
  EXPECT_THAT(lanPage, Not(HasSubstr("<!--")));
}

TEST(WebJson, FlatObjectsOnly) {
  using remote::http::ReadFlatObject;
  const auto good = ReadFlatObject(R"( {"action" : "channel", "channel":13, "t":"a\"\u0041"} )");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->at("channel").number, 13);
  EXPECT_EQ(good->at("t").text, "a\"A");
  for (const char* bad : {"", "{", "{}x", R"({"a":1,"a":2})", R"({"a":{"b":1}})", R"({"a":1.5})",
                          R"({"a":01})", R"({"a":"\u00e9"})", R"({"a":true})",
                          R"({"a":1234567890123456})", "{\"a\":\"\x01\"}", R"({a:1})"})
    EXPECT_FALSE(ReadFlatObject(bad)) << bad;
  EXPECT_EQ(remote::http::JsonString("<\"\\\n&>"), R"("\u003c\"\\\n\u0026\u003e")");
}

}  // namespace
}  // namespace remote_test
