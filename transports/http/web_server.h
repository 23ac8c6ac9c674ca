// The front panel in a browser: an HTTP/1.1 server over a listener of the window layer. Pages
// follow the instrument's state through an event stream each, and their actions are carried
// out as a remote client's commands of the shared instrument, in bounded turns of the window
// thread. It serves only what a browser on this machine or the network asked for itself: a
// request from another site's page, or for a name that is not this machine's, changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "transports/http/access.h"
#include "transports/http/identification.h"
#include "transports/http/request_reader.h"
#include "ui/ui.h"

namespace remote {

namespace tls {
class Credentials;
}

// Connections that carry requests, at most.
inline constexpr std::size_t kMaxWebConnections = 16;
// Event streams, one per open page, at most, beside the connections for requests; a further
// page's stream is refused with 503.
inline constexpr std::size_t kMaxEventStreams = 32;
// Connections that came while every place for requests was taken, at most: each is read for its
// one request, which opens a page's event stream where one is free and otherwise gets 503 (or
// is served, when a place came free meanwhile). A further connection gets 503 at once.
inline constexpr std::size_t kMaxWaitingConnections = 32;
// A waiting connection whose request is not complete this long after it came gets 503
// (checked once a second).
inline constexpr int kWaitingSeconds = 2;
// A request not complete this long after its connection opened or its previous answer went
// out is closed (checked once a second, so it goes within a further second).
inline constexpr int kRequestSeconds = 10;
// An event stream whose page does not read, holding this much unsent, is dropped: the page
// reconnects and gets the whole state then.
inline constexpr std::size_t kMaxStreamBacklog = 64 * 1024;
// A connection that has this much of its answers unsent when its next request is served is
// dropped: it sends requests and does not read the answers.
inline constexpr std::size_t kMaxWebUnsent = 256 * 1024;
// Pages are updated at most once a frame, with the state as it is then: a change after a quiet
// frame goes out at once, the changes that follow it at the frame's end.
inline constexpr int kFrameMilliseconds = 16;

class WebServer {
 public:
  WebServer(ui::Application& application, Instrument& instrument);
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;
  ~WebServer();

  // Serves HTTPS with these credentials from the next listen on: a plain request gets a
  // redirect to the same path under https://.
  void useTls(std::shared_ptr<tls::Credentials> credentials);
  // The hash of the page's password (tls/password.h); empty: none is set.
  void setPassword(std::string record);
  // Who may change the instrument through the page.
  http::Access& access();
  // Starts listening on host and port; raises the listener's failure.
  void listen(const std::string& host, std::uint16_t port);
  // The address listened on, as "127.0.0.1:8080"; empty before listen.
  std::string address() const;
  // The same as values: the host ("127.0.0.1", "::1") and the port; "" and 0 before listen.
  std::string host() const;
  std::uint16_t port() const;
  // The VISA resources the other servers serve, which the page and the LXI document list.
  void setResources(std::vector<std::string> resources);
  // The same, asked at every request: they name the host as the network knows it now.
  void setResources(std::function<std::vector<std::string>()> resources);
  // This machine's name, which a request's Host may give (by default the system's).
  void setHostName(std::string name);
  // What LXI's page and document tell of the network: the description (the service name as
  // announced now) and the mDNS host name the responder holds; each asked at every request.
  // Without them: the system's host name for both.
  void setAnnounced(std::function<std::string()> description,
                    std::function<std::string()> hostName);
  // The LXI extended functions served, which the page and the document name.
  void setFunctions(std::vector<http::ExtendedFunction> functions);
  // The LAN configuration page's settings: read gives the description as set (empty: the
  // default), the default, the name announced and whether announcing is on; apply sets a
  // description (empty: the default) and announcing, keeps them and announces again, and
  // gives why it could not (empty: done). Without them the page only shows.
  void setLanSettings(std::function<http::LanPage()> read,
                      std::function<std::string(const std::string&, bool)> apply);
  // The clock that spaces the pages' updates, in milliseconds (by default the steady clock).
  void setClock(std::function<long long()> milliseconds);

  // Open event streams, connections for requests and waiting connections, for tests of the
  // bounds.
  std::size_t streams() const;
  std::size_t connections() const;
  std::size_t waiting() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace remote
