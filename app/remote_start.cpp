#include "app/remote_start.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/web_secrets.h"
#include "transports/tls/tls_session.h"
#include "transports/vxi11/rpc.h"
#include "ui/announcer.h"
#include "ui/blocking_socket.h"

namespace app {

std::string Vxi11HeldText(std::uint16_t port) {
  return "Another KARVEN serves VXI-11 on this machine (its core channel is port " +
         std::to_string(port) + "); this one goes on without VXI-11";
}

RemoteControl::~RemoteControl() {
  announcements.reset();
  if (portmapper && vxi11) portmapper->unregisterCore(vxi11->corePort());
}

remote::discovery::Identity RemoteControl::identity() const { return instrument.identity(); }

void AnnounceWeb(RemoteControl& control, const std::string& host, std::uint16_t port, bool secure) {
  if (!control.announcements) return;
  for (const ui::AnnouncedService& service :
       remote::discovery::WebServices(port, control.identity(), secure))
    control.announcements->add(host, service);
}

std::unique_ptr<remote::portmap::Client> MachinePortmapper() {
  // The portmapper is asked over loopback, whatever address VXI-11 serves.
  auto exchange = [](const std::string& call) -> std::optional<std::string> {
    remote::rpc::RecordReader reader(remote::portmap::kMaxResponderRecord * 64);
    std::string reply;
    const std::optional<std::string> bytes = ui::ExchangeOnce(
        kDefaultHost, remote::portmap::kPort, remote::rpc::Record(call),
        [&](std::string_view received) {
          reader = remote::rpc::RecordReader(remote::portmap::kMaxResponderRecord * 64);
          reader.feed(received);
          return reader.failed() || reader.ready();
        },
        remote::portmap::kExchangeMilliseconds);
    if (!bytes || !reader.take(reply)) return std::nullopt;
    return reply;
  };
  // A live holder may serve IPv4 or IPv6 loopback, or both.
  auto accepts = [](std::uint16_t port) {
    return ui::Accepts(kDefaultHost, port, remote::portmap::kExchangeMilliseconds) ||
           ui::Accepts("::1", port, remote::portmap::kExchangeMilliseconds);
  };
  return std::make_unique<remote::portmap::Client>(exchange, accepts);
}

namespace {

// The machine's name in an instance name: its first label, as people call the machine.
std::string ShortHostName() {
  const std::string name = ui::HostName();
  return name.substr(0, name.find('.'));
}

// VXI-11's channels and the way clients find them; false when it cannot be served.
bool StartVxi11(ui::Application& application, const Options& options, ProgramOutput& output,
                RemoteControl& control, std::unique_ptr<remote::portmap::Client> portmapper) {
  using Outcome = remote::portmap::Client::Outcome;
  auto vxi11 = std::make_unique<remote::Vxi11Server>(application, control.instrument);
  try {
    vxi11->listen(options.vxi11Host);
  } catch (...) {
    ReportFailure(application, output, std::current_exception());
    return false;
  }
  if (!portmapper) portmapper = MachinePortmapper();
  const remote::portmap::Client::Result result = portmapper->registerCore(vxi11->corePort());
  switch (result.outcome) {
    case Outcome::Registered: control.portmapper = std::move(portmapper); break;
    case Outcome::Held:
      ReportFailure(application, output, Vxi11HeldText(result.heldPort));
      return false;
    case Outcome::Refused:
      ReportFailure(
          application, output,
          "The portmapper on this machine refused to register VXI-11's core channel (port " +
              std::to_string(vxi11->corePort()) + ")");
      return false;
    case Outcome::NoPortmapper: {
      // No portmapper answers: this program answers port 111 itself, if it can take it.
      auto responder = std::make_unique<remote::portmap::Responder>(
          application, remote::portmap::Served{vxi11->host(), vxi11->corePort()});
      try {
        responder->listen();
      } catch (...) {
        ReportFailure(application, output, kNoPortmapper);
        return false;
      }
      // Broadcast discovery asks over UDP; clients that ask over TCP still find the channel.
      if (!responder->datagramFailure().empty())
        output.listenFailure(output.program() + ": VXI-11 broadcast discovery is not answered: " +
                             responder->datagramFailure() + "\n");
      control.responder = std::move(responder);
      break;
    }
  }
  control.vxi11 = std::move(vxi11);
  // Scripts wait for this line to learn the resource; another machine reaches a wildcard
  // address by this machine's name.
  output.listening(
      Vxi11Text(remote::discovery::ReachableHost(control.vxi11->host(), ui::HostName())));
  // The resource as the network names this machine: its mDNS name.
  control.announcements->add(
      control.vxi11->host(),
      remote::discovery::Vxi11Service(
          control.identity(),
          "TCPIP::" +
              remote::discovery::ReachableHost(control.vxi11->host(), ShortHostName() + ".local") +
              "::" + remote::kVxi11Device + "::INSTR"));
  return true;
}

// A host as a resource string or a URL names it: a wildcard address by this machine's name,
// which reaches it from other machines; IPv6 in brackets.
std::string ShownHost(const std::string& host, const std::string& hostName = ui::HostName()) {
  const std::string shown = remote::discovery::ReachableHost(host, hostName);
  return shown.find(':') != std::string::npos ? "[" + shown + "]" : shown;
}

// The VISA resources the raw socket and VXI-11 serve; a host of every address shows as this
// machine's name as the network knows it: its mDNS name while announced.
std::vector<std::string> Resources(const RemoteControl& control) {
  std::string hostName = control.announcements->hostName();
  if (hostName.empty()) hostName = ui::HostName();
  const auto shown = [&](const std::string& host) { return ShownHost(host, hostName); };
  std::vector<std::string> resources;
  if (control.server)
    resources.push_back(
        remote::SocketResource(shown(control.server->host()), control.server->port()));
  if (control.vxi11) resources.push_back(remote::Vxi11Resource(shown(control.vxi11->host())));
  return resources;
}

void StartWeb(ui::Application& application, const Options& options, ProgramOutput& output,
              RemoteControl& control, ui::FileFolder* folder) {
  auto web = std::make_unique<remote::WebServer>(application, control.instrument);
  web->setResources([&control] { return Resources(control); });
  // The description is the service name as announced now; the host, the responder's.
  web->setAnnounced([&control] { return control.announcements->name(); },
                    [&control] { return control.announcements->hostName(); });
  if (control.vxi11) web->setFunctions({remote::http::kVxi11Function});
  web->setLanSettings(
      [&control] {
        remote::http::LanPage page;
        page.description = control.description;
        page.defaultName = control.announcements->defaultName();
        page.announcedName = control.announcements->name();
        page.announce = control.announcements->enabled();
        return page;
      },
      [&control](const std::string& description, bool announce) -> std::string {
        // Kept in the board's setups file first: a change that cannot be kept is not made.
        if (remote::SetupStore* setups = control.instrument.setups()) {
          try {
            setups->change([&](remote::SetupData& data) {
              data.description = description;
              data.taken.clear();  // a new name starts without a conflict's
              data.announce = announce;
            });
          } catch (...) {
            return ui::FailureText(std::current_exception());
          }
        }
        control.description = description;
        control.announcements->configure(description, announce);
        return {};
      });
  std::string fingerprint;
  try {
    // The page's secrets are read only once it is served, and the TLS library starts only
    // for HTTPS.
    if (folder != nullptr) web->setPassword(WebPasswordRecord(*folder));
    if (ServesHttps(options)) {
      if (folder == nullptr) throw std::runtime_error("there is no folder for its certificate");
      auto credentials = WebCredentials(options, *folder);
      fingerprint = credentials->fingerprint();
      web->useTls(std::move(credentials));
    }
  } catch (const std::exception& failure) {
    ReportFailure(application, output,
                  "The front panel cannot be served on " +
                      ui::AddressText(options.webHost, options.webPort) + ": " + failure.what());
    return;
  }
  try {
    web->listen(options.webHost, options.webPort);
  } catch (...) {
    ReportFailure(application, output, std::current_exception());
    return;
  }
  // Scripts and people wait for this line to learn the page's address.
  output.listening(
      WebText(ShownHost(options.webHost) + ":" + std::to_string(web->port()), fingerprint));
  AnnounceWeb(control, options.webHost, web->port(), !fingerprint.empty());
  control.web = std::move(web);
}

}  // namespace

std::unique_ptr<RemoteControl> StartRemote(ui::Application& application, console::TMainForm& form,
                                           const Options& options, std::string serial,
                                           ProgramOutput& output,
                                           std::unique_ptr<remote::portmap::Client> portmapper,
                                           remote::SetupStore* setups, ui::FileFolder* folder) {
  if (!options.remote && !options.vxi11 && !options.web) return nullptr;
  auto control = std::make_unique<RemoteControl>(form, std::move(serial), setups);
  // --recall put the levels back at start; the setup's scan settings are the instrument's.
  if (options.recall && setups != nullptr && form.started())
    if (const auto& recalled = setups->data().setups[*options.recall])
      control->instrument.scan().settings = recalled->scan;
  control->announcements = std::make_unique<Announcements>(
      application, remote::discovery::InstanceName(control->identity(), ShortHostName()),
      [&output](const std::string& name) { output.listening(AnnouncedText(name)); },
      [&output](const std::string& reason) {
        output.listenFailure(output.program() + ": " + NotAnnouncedText(reason) + "\n");
      });
  // The board's LAN settings as the LAN page kept them; --no-announce turns announcing off.
  bool announce = options.announce;
  std::string taken;
  if (setups != nullptr) {
    try {
      const remote::SetupData& kept = setups->data();
      control->description = kept.description;
      taken = kept.taken;
      announce = announce && kept.announce;
    } catch (...) {
      // A file that does not read has been reported and put aside: the defaults.
    }
    // The name a conflict gives the services is kept, so that the next start asks for it and
    // the instrument keeps its name on the network.
    control->announcements->onTaken([setups](const std::string& name) {
      if (!remote::IsPrintableText(name) || name.size() > remote::kMaxDescription) return;
      try {
        if (setups->data().taken == name) return;
        setups->change([&](remote::SetupData& data) { data.taken = name; });
      } catch (...) {
        // Not kept: the next start asks for the description's name again, as before.
      }
    });
  }
  control->announcements->configure(control->description, announce, taken);
  if (options.remote) {
    auto server = std::make_unique<remote::Server>(application, control->instrument);
    try {
      server->listen(options.host, options.port);
      // Scripts wait for this line to learn the port.
      output.listening(ListeningText(server->address()));
      control->announcements->add(
          options.host, remote::discovery::ScpiRawService(server->port(), control->identity()));
      control->server = std::move(server);
    } catch (...) {
      ReportFailure(application, output, std::current_exception());
    }
  }
  if (options.vxi11) StartVxi11(application, options, output, *control, std::move(portmapper));
  if (options.web) StartWeb(application, options, output, *control, folder);
  if (!control->server && !control->vxi11 && !control->web) return nullptr;
  return control;
}

}  // namespace app
