// Who may change the instrument through its page: the back-off of an address that guesses,
// sessions and their cookie, the password's hash, the certificate made for the page and the
// checks of a certificate and key, and the web server's answers to actions, logins and logouts
// with and without a password, on loopback and beyond.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/remote/remote_fixture.h"
#include "tests/support/memory_folder.h"
#include "transports/http/access.h"
#include "transports/http/logins.h"
#include "transports/http/web_server.h"
#include "transports/tls/certificate.h"
#include "transports/tls/password.h"
#include "transports/tls/tls_session.h"

namespace remote_test {
namespace {

using remote::http::Logins;
using remote::http::Request;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

Request WithCookie(const std::string& value) {
  Request request;
  request.headers.push_back({"cookie", value});
  return request;
}

// A clock the test moves, and random bytes that differ each time.
struct LoginsTest : testing::Test {
  long long now = 1000;
  int draws = 0;
  Logins logins{[this] { return now; },
                [this](std::size_t n) { return std::string(n, static_cast<char>(++draws)); }};
};

TEST_F(LoginsTest, AnAddressWaitsAfterFiveWrongPasswordsDoublingUpToAMinute) {
  struct Case {
    int wrong;  // wrong passwords so far, given at the same moment
    int wait;   // seconds to wait then
  };
  const Case cases[] = {{1, 0}, {4, 0},   {5, 1},   {6, 2},   {7, 4},
                        {8, 8}, {10, 32}, {11, 60}, {12, 60}, {40, 60}};
  int given = 0;
  for (const Case& c : cases) {
    while (given < c.wrong) {
      logins.tried("10.0.0.9", false);
      ++given;
    }
    EXPECT_EQ(logins.waitSeconds("10.0.0.9"), c.wait) << c.wrong << " wrong";
  }
}

TEST_F(LoginsTest, TheWaitRunsFromTheLastWrongTryAndARightOneEndsIt) {
  for (int i = 0; i < 6; ++i) logins.tried("10.0.0.9", false);
  EXPECT_EQ(logins.waitSeconds("10.0.0.9"), 2);
  now += 1001;
  EXPECT_EQ(logins.waitSeconds("10.0.0.9"), 1);
  now += 999;
  EXPECT_EQ(logins.waitSeconds("10.0.0.9"), 0);
  // Another address is never held up by this one.
  EXPECT_EQ(logins.waitSeconds("10.0.0.2"), 0);
  logins.tried("10.0.0.9", true);
  logins.tried("10.0.0.9", false);
  EXPECT_EQ(logins.waitSeconds("10.0.0.9"), 0);
}

TEST_F(LoginsTest, ASessionHoldsForTwelveHoursUntilItsLogout) {
  const std::string token = logins.open();
  EXPECT_EQ(token.size(), 64u);  // 256 bits in hex
  const Request request = WithCookie(std::string("theme=dark; karven_session=") + token);
  EXPECT_TRUE(logins.valid(request));
  EXPECT_FALSE(logins.valid(WithCookie("karven_session=" + std::string(64, '0'))));
  now += remote::http::kSessionMilliseconds - 1;
  EXPECT_TRUE(logins.valid(request));
  now += 1;
  EXPECT_FALSE(logins.valid(request));

  const std::string second = logins.open();
  EXPECT_NE(second, token);
  const Request again = WithCookie("karven_session=" + second);
  EXPECT_TRUE(logins.valid(again));
  logins.close(again);
  EXPECT_FALSE(logins.valid(again));
}

TEST_F(LoginsTest, TheSessionCookieIsFoundAmongOthers) {
  struct Case {
    std::string header;
    std::string token;
  };
  const Case cases[] = {
      {"karven_session=abc", "abc"},     {"a=1; karven_session=abc; b=2", "abc"},
      {"a=1;karven_session=abc", "abc"}, {"xkarven_session=abc", ""},
      {"karven_sessions=abc", ""},       {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Logins::Cookie(WithCookie(c.header)), c.token) << c.header;
  EXPECT_EQ(Logins::Cookie(Request{}), "");
}

TEST(SessionCookie, IsHttpOnlyStrictForTheWholeSiteAndSecureUnderHttps) {
  const std::string secure = remote::http::SetCookieLine("ab12", true);
  EXPECT_EQ(secure,
            "Set-Cookie: karven_session=ab12; Path=/; Max-Age=43200; HttpOnly; SameSite=Strict; "
            "Secure\r\n");
  EXPECT_THAT(remote::http::SetCookieLine("ab12", false), Not(HasSubstr("Secure")));
  EXPECT_THAT(remote::http::ClearCookieLine(true), HasSubstr("karven_session=; Path=/; Max-Age=0"));
}

TEST(Password, OnlyTheRightPasswordMatchesItsSaltedRecord) {
  const std::string record = remote::tls::HashPassword("correct horse", 1000);
  EXPECT_THAT(record, StartsWith("pbkdf2-sha256$1000$"));
  EXPECT_THAT(record, Not(HasSubstr("correct horse")));
  EXPECT_NE(record, remote::tls::HashPassword("correct horse", 1000));  // salted
  EXPECT_TRUE(remote::tls::PasswordMatches(record, "correct horse"));
  for (const char* wrong : {"correct hors", "correct horse ", "Correct horse", ""})
    EXPECT_FALSE(remote::tls::PasswordMatches(record, wrong)) << wrong;
}

TEST(Password, ARecordThatDoesNotReadMatchesNothing) {
  const std::string good = remote::tls::HashPassword("correct horse", 10);
  const std::string salt = good.substr(good.find('$', 14) + 1);
  const std::string records[] = {
      "",
      "correct horse",
      "pbkdf2-sha256$0$" + salt,
      "pbkdf2-sha1$10$" + salt,
      "pbkdf2-sha256$ten$" + salt,
      "pbkdf2-sha256$10$%%%%$AAAA",
      "pbkdf2-sha256$10$c2FsdHNhbHQ=$c2hvcnQ=",  // a hash of the wrong length
  };
  for (const std::string& record : records) {
    EXPECT_FALSE(remote::tls::IsPasswordRecord(record)) << record;
    EXPECT_FALSE(remote::tls::PasswordMatches(record, "correct horse")) << record;
  }
  EXPECT_TRUE(remote::tls::IsPasswordRecord(good));
}

TEST(Password, TheDefaultWorkFactorIsOwaspsForPbkdf2Sha256) {
  EXPECT_EQ(remote::tls::kPasswordIterations, 600000u);
  EXPECT_EQ(remote::tls::kMinPasswordLength, 8u);
}

TEST(Certificate, AddressLiteralsBecomeTheirBytes) {
  struct Case {
    std::string literal;
    std::string bytes;
  };
  const Case cases[] = {
      {"10.0.0.2", std::string("\x0a\x00\x00\x02", 4)},
      {"255.255.255.255", "\xff\xff\xff\xff"},
      {"::1", std::string(15, '\0') + "\x01"},
      {"fe80::1:2",
       std::string("\xfe\x80", 2) + std::string(10, '\0') + std::string("\0\1\0\2", 4)},
      {"1:2:3:4:5:6:7:8", std::string("\0\1\0\2\0\3\0\4\0\5\0\6\0\7\0\x08", 16)},
      {"::", std::string(16, '\0')},
      {"256.0.0.1", ""},
      {"10.0.0", ""},
      {"10.0.0.1.2", ""},
      {"1::2::3", ""},
      {"1:2:3:4:5:6:7:8:9", ""},
      {"12345::", ""},
      {"bench3", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(remote::tls::AddressBytes(c.literal), c.bytes) << c.literal;
}

TEST(Certificate, AMadeOneServesAndItsFingerprintIsItsSha256) {
  const auto pair =
      remote::tls::MakeCertificate("bench3", {"127.0.0.1", "::1", "10.0.0.2"}, std::time(nullptr));
  EXPECT_THAT(pair.certificate, StartsWith("-----BEGIN CERTIFICATE-----"));
  EXPECT_THAT(pair.key, StartsWith("-----BEGIN EC PRIVATE KEY-----"));
  const remote::tls::Credentials credentials(pair.certificate, pair.key);
  EXPECT_THAT(credentials.fingerprint(), testing::MatchesRegex("([0-9A-F]{2}:){31}[0-9A-F]{2}"));
  // Another certificate, another key: another fingerprint.
  const auto other = remote::tls::MakeCertificate("bench3", {}, std::time(nullptr));
  EXPECT_NE(remote::tls::Credentials(other.certificate, other.key).fingerprint(),
            credentials.fingerprint());
}

TEST(Certificate, ThoseThatCannotServeSayWhy) {
  const std::time_t now = std::time(nullptr);
  const auto good = remote::tls::MakeCertificate("bench3", {}, now);
  const auto other = remote::tls::MakeCertificate("bench3", {}, now);
  const std::time_t day = 24 * 3600;
  const auto expired = remote::tls::MakeCertificate("bench3", {}, now - 731 * day);
  const auto future = remote::tls::MakeCertificate("bench3", {}, now + 2 * day);
  struct Case {
    std::string certificate, key, reason;
  };
  const Case cases[] = {
      {good.certificate, other.key, "the key is not the certificate's"},
      {expired.certificate, expired.key, "the certificate has expired"},
      {future.certificate, future.key, "the certificate is not valid yet"},
      {good.key, good.key, "the certificate does not read"},
      {good.certificate, good.certificate, "the key does not read"},
      {"", good.key, "the certificate does not read"},
  };
  for (const Case& c : cases) {
    try {
      remote::tls::Credentials credentials(c.certificate, c.key);
      ADD_FAILURE() << "served: " << c.reason;
    } catch (const remote::tls::TlsError& error) {
      EXPECT_THAT(error.what(), StartsWith(c.reason));
    }
  }
}

TEST(Certificate, IsMadeOnceAndKeptWithItsKey) {
  support::MemoryFolder folder;
  const auto first = remote::tls::KeptCertificate(folder, "bench3", {"127.0.0.1"});
  EXPECT_EQ(folder.files[remote::tls::kCertificateFile], first.certificate);
  EXPECT_EQ(folder.files[remote::tls::kKeyFile], first.key);
  const auto again = remote::tls::KeptCertificate(folder, "bench3", {"127.0.0.1"});
  EXPECT_EQ(again.certificate, first.certificate);
  EXPECT_EQ(again.key, first.key);
  // A certificate whose key is gone is not silently replaced: a browser trusts that one.
  folder.files.erase(remote::tls::kKeyFile);
  EXPECT_THROW(remote::tls::KeptCertificate(folder, "bench3", {}), ui::FileError);
}

constexpr const char* kHost = "Host: 127.0.0.1:40000\r\n";

std::string Post(const std::string& path, const std::string& body, const std::string& more = "") {
  return "POST " + path + " HTTP/1.1\r\n" + kHost + more +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

int Status(const std::string& response) {
  return response.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(response.substr(9, 3)) : 0;
}

std::string Field(const std::string& response, const std::string& name) {
  const std::size_t at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 4;
  return response.substr(start, response.find("\r\n", start) - start);
}

class WebAccessTest : public unit::StartedConsoleTest {
 protected:
  void start(const std::string& host, const std::string& record) {
    instrument_ = std::make_unique<remote::Instrument>(window(), "SIM");
    server_ = std::make_unique<remote::WebServer>(app_, *instrument_);
    server_->setClock([this] { return app_.now(); });
    server_->setPassword(record);
    server_->listen(host, 0);
  }
  void TearDown() override {
    server_.reset();
    instrument_.reset();
  }
  // One request on a connection of its own, its answer once the loop has given it (a login's
  // after its check, off the window thread, has ended).
  std::string exchange(const std::string& request) {
    support::FakeListener& browser = *app_.listener;
    const ui::ConnectionId connection = browser.connect();
    browser.write(connection, request);
    app_.runUntilIdle();
    std::string response = browser.read(connection);
    for (int i = 0; response.empty() && i < 2000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      app_.advance(remote::http::kCheckPollMilliseconds);
      response = browser.read(connection);
    }
    browser.hangUp(connection);
    return response;
  }
  std::string click(int channel, const std::string& more = "") {
    return exchange(
        Post("/action", R"({"action":"channel","channel":)" + std::to_string(channel) + "}", more));
  }
  std::string login(const std::string& password) {
    return exchange(Post("/login", R"({"password":")" + password + "\"}"));
  }

  std::vector<int> banksWritten() const { return BanksWritten(accesses(), base_); }

  std::unique_ptr<remote::Instrument> instrument_;
  std::unique_ptr<remote::WebServer> server_;
};

TEST_F(WebAccessTest, WithoutAPasswordLoopbackActsAndBeyondItThePageOnlyShows) {
  start("127.0.0.1", "");
  EXPECT_EQ(Status(click(3)), 200);
  EXPECT_EQ(banksWritten().size(), 1u);
  server_.reset();
  start("0.0.0.0", "");
  recorder_.clear();
  const std::string refused = click(3);
  EXPECT_EQ(Status(refused), 403);
  EXPECT_THAT(refused, HasSubstr("no password is set"));
  EXPECT_THAT(banksWritten(), IsEmpty());
  EXPECT_THAT(exchange(std::string("GET / HTTP/1.1\r\n") + kHost + "\r\n"),
              HasSubstr("karven --set-web-password"));
  EXPECT_EQ(Status(login("anything at all")), 403);
}

TEST_F(WebAccessTest, WithAPasswordOnlyALoggedInBrowserActs) {
  start("127.0.0.1", remote::tls::HashPassword("correct horse", 1000));
  recorder_.clear();
  EXPECT_EQ(Status(click(3)), 403);
  EXPECT_THAT(exchange(std::string("GET / HTTP/1.1\r\n") + kHost + "\r\n"),
              HasSubstr("<label for=\"password\">Password</label>"));
  EXPECT_EQ(Status(login("wrong horse")), 401);
  EXPECT_EQ(Status(exchange(Post("/login", R"({"pass":"correct horse"})"))), 400);
  const std::string in = login("correct horse");
  ASSERT_EQ(Status(in), 204);
  const std::string cookie = Field(in, "Set-Cookie");
  EXPECT_THAT(cookie, HasSubstr("HttpOnly; SameSite=Strict"));
  EXPECT_THAT(cookie, Not(HasSubstr("Secure")));  // plain HTTP on loopback
  const std::string session = "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n";
  EXPECT_THAT(banksWritten(), IsEmpty());
  EXPECT_EQ(Status(click(3, session)), 200);
  EXPECT_EQ(banksWritten().size(), 1u);
  // The cookie from another site's page changes nothing.
  EXPECT_EQ(Status(click(3, session + "Origin: http://evil.example\r\n")), 403);
  EXPECT_EQ(banksWritten().size(), 1u);
  EXPECT_EQ(Status(exchange(Post("/logout", "{}", session))), 204);
  EXPECT_EQ(Status(click(3, session)), 403);
  EXPECT_EQ(banksWritten().size(), 1u);
}

// The LAN page's change and the identify control are actions of the page like a click: the
// same gate stands before them, and the LAN page offers the same login.
TEST_F(WebAccessTest, TheLanChangeAndIdentifyPassTheSameGate) {
  start("127.0.0.1", remote::tls::HashPassword("correct horse", 1000));
  std::vector<std::string> applied;
  server_->setLanSettings([] { return remote::http::LanPage{}; },
                          [&](const std::string& description, bool) {
                            applied.push_back(description);
                            return std::string();
                          });
  auto& form = dynamic_cast<support::FakeForm&>(window().form());
  const auto lan = [&](const std::string& more) {
    return Status(exchange(
        Post("/action", R"({"action":"lan","description":"Relay rack 3","announce":1})", more)));
  };
  const auto identify = [&](const std::string& more) {
    return Status(exchange(Post("/action", R"({"action":"identify","on":1})", more)));
  };
  EXPECT_EQ(lan(""), 403);
  EXPECT_EQ(identify(""), 403);
  EXPECT_THAT(applied, IsEmpty());
  EXPECT_FALSE(form.identifying());
  EXPECT_THAT(exchange(std::string("GET /lan HTTP/1.1\r\n") + kHost + "\r\n"),
              HasSubstr("<label for=\"password\">Password</label>"));
  const std::string cookie = Field(login("correct horse"), "Set-Cookie");
  const std::string session = "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n";
  EXPECT_EQ(lan(session + "Origin: http://evil.example\r\n"), 403);
  EXPECT_THAT(applied, IsEmpty());
  EXPECT_EQ(lan(session), 200);
  EXPECT_THAT(applied, ElementsAre("Relay rack 3"));
  EXPECT_EQ(identify(session), 200);
  EXPECT_TRUE(form.identifying());
  EXPECT_THAT(banksWritten(), IsEmpty());
}

TEST_F(WebAccessTest, AGuessingAddressIsAnswered429WithRetryAfterAndNothingHashed) {
  start("127.0.0.1", remote::tls::HashPassword("correct horse", 1000));
  for (int i = 0; i < remote::http::kFreeTries; ++i) EXPECT_EQ(Status(login("guess")), 401);
  const std::string waiting = login("correct horse");
  EXPECT_EQ(Status(waiting), 429);
  EXPECT_EQ(Field(waiting, "Retry-After"), "1");
  EXPECT_EQ(server_->access().checking(), 0u);  // answered without a check
  app_.advance(1000);
  EXPECT_EQ(Status(login("correct horse")), 204);
}

}  // namespace
}  // namespace remote_test
