// Services announced on the network by DNS-SD, through the machine's own responder (Avahi on
// Linux, the system's DNS-SD on Windows). Every service of one program goes out under one
// instance name; what the responder does arrives as events of the application's own loop,
// each through Application::dispatch, never inside one of the calls below.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// One service: its DNS-SD type ("_scpi-raw._tcp"), the TCP port and the TXT record's keys
// and values, in order.
struct AnnouncedService {
  std::string type;
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;
};

// What an announcer reports: one line each, for standard error or the operator.
class AnnouncerEvents {
 public:
  virtual ~AnnouncerEvents() = default;
  // The services went out under name: the name asked for, or the responder's alternative to
  // it when another instance on the network holds it.
  virtual void announced(const std::string& name) = 0;
  // The services are not announced, and why ("avahi-daemon is not running"). Said once per
  // outage; announced() follows once the responder is back.
  virtual void notAnnounced(const std::string& reason) = 0;
  // The name the responder holds for this machine, "bench3.local": said once known, and again
  // after every change (its rename after a conflict with another machine).
  virtual void hostNamed(const std::string& name) { (void)name; }
};

class Announcer {
 public:
  Announcer() = default;
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;
  // Withdraws every service from the network.
  virtual ~Announcer() = default;

  // Adds a service under the instance name, announced at once where the responder is up, or
  // as soon as it comes back.
  virtual void add(const AnnouncedService& service) = 0;
};

// The longest instance name DNS-SD carries: one DNS label, in bytes.
inline constexpr std::size_t kMaxInstanceName = 63;

// This machine's host name as the system gives it ("bench3"); empty when it gives none.
std::string HostName();
// The addresses of this machine's interfaces as literals ("10.0.0.2", "fe80::1"), loopback
// included, without brackets or zones; empty when the system lists none.
std::vector<std::string> MachineAddresses();

}  // namespace ui
