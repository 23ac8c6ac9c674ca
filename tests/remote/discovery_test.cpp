// What KARVEN announces by DNS-SD: one instance name for all its services, the services'
// types, ports and TXT, and how another machine is told to reach a wildcard address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/remote_start.h"
#include "instrument/session.h"
#include "instrument/setup_store.h"
#include "tests/support/fake_ui.h"
#include "tests/support/memory_folder.h"
#include "tests/unit/console_fixture.h"
#include "transports/discovery/services.h"

namespace {

namespace dd = remote::discovery;

const dd::Identity kBoard{"KARVEN", "PCI-DIO24D/H", "0xE000", "1.1.0"};

TEST(Discovery, InstanceNames) {
  EXPECT_EQ(dd::InstanceName(kBoard, "bench3"), "KARVEN PCI-DIO24D/H 0xE000 on bench3");
  EXPECT_EQ(dd::InstanceName({"KARVEN", "PCI-DIO24D/H", "0xE400", "1.1.0"}, "bench3"),
            "KARVEN PCI-DIO24D/H 0xE400 on bench3");
  EXPECT_EQ(dd::InstanceName(kBoard, ""), "KARVEN PCI-DIO24D/H 0xE000");
  // One DNS label at most, never cut inside a character ("é" is two bytes).
  const std::string longHost(40, 'h');
  const std::string cut = dd::InstanceName(kBoard, longHost);
  EXPECT_EQ(cut.size(), 63u);
  EXPECT_EQ(cut, ("KARVEN PCI-DIO24D/H 0xE000 on " + longHost).substr(0, 63));
  const std::string accented = dd::InstanceName(kBoard, std::string(32, 'a') + "\xC3\xA9");
  EXPECT_EQ(accented, "KARVEN PCI-DIO24D/H 0xE000 on " + std::string(32, 'a'));
}

TEST(Discovery, AddressesOfOtherMachines) {
  struct Case {
    const char* host;
    bool loopback;
    const char* reachable;
  };
  const Case cases[] = {
      {"127.0.0.1", true, "127.0.0.1"},
      {"127.1.2.3", true, "127.1.2.3"},
      {"::1", true, "::1"},
      {"0.0.0.0", false, "bench3"},
      {"::", false, "bench3"},
      {"192.168.7.2", false, "192.168.7.2"},
      {"fe80::1", false, "fe80::1"},
      {"10.127.0.1", false, "10.127.0.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dd::IsLoopback(c.host), c.loopback) << c.host;
    EXPECT_EQ(dd::ReachableHost(c.host, "bench3"), c.reachable) << c.host;
  }
  // A machine without a name keeps the address as it is.
  EXPECT_EQ(dd::ReachableHost("0.0.0.0", ""), "0.0.0.0");
  EXPECT_EQ(app::Vxi11Text(dd::ReachableHost("0.0.0.0", "bench3")),
            "KARVEN serves VXI-11 as TCPIP::bench3::inst0::INSTR");
}

TEST(Discovery, ServicesTypesPortsAndTxt) {
  using Txt = std::vector<std::pair<std::string, std::string>>;
  const Txt identity = {{"txtvers", "1"},
                        {"Manufacturer", "KARVEN"},
                        {"Model", "PCI-DIO24D/H"},
                        {"SerialNumber", "0xE000"},
                        {"FirmwareVersion", "1.1.0"}};
  const ui::AnnouncedService raw = dd::ScpiRawService(5025, kBoard);
  EXPECT_EQ(raw.type, "_scpi-raw._tcp");
  EXPECT_EQ(raw.port, 5025);
  EXPECT_EQ(raw.txt, identity);
  // The VXI-11 function's keys: the identity and the VISA address.
  const ui::AnnouncedService vxi11 = dd::Vxi11Service(kBoard, "TCPIP::bench3.local::inst0::INSTR");
  EXPECT_EQ(vxi11.type, "_vxi-11._tcp");
  EXPECT_EQ(vxi11.port, 111);
  Txt vxi11Txt = identity;
  vxi11Txt.emplace_back("Address", "TCPIP::bench3.local::inst0::INSTR");
  EXPECT_EQ(vxi11.txt, vxi11Txt);
  const std::vector<ui::AnnouncedService> web = dd::WebServices(8080, kBoard);
  ASSERT_EQ(web.size(), 2u);
  EXPECT_EQ(web[0].type, "_http._tcp");
  EXPECT_EQ(web[0].port, 8080);
  EXPECT_EQ(web[0].txt, (Txt{{"txtvers", "1"}, {"path", "/"}}));
  EXPECT_EQ(web[1].type, "_lxi._tcp");
  EXPECT_EQ(web[1].port, 8080);
  const std::vector<std::pair<std::string, std::string>> lxi = {
      {"txtvers", "1"},           {"Manufacturer", "KARVEN"},   {"Model", "PCI-DIO24D/H"},
      {"SerialNumber", "0xE000"}, {"FirmwareVersion", "1.1.0"}, {"path", "/lxi/identification"}};
  EXPECT_EQ(web[1].txt, lxi);
}

// What the program says, as a script reads it.
class Said final : public app::ProgramOutput {
 public:
  Said() : ProgramOutput("karven-sim") {}
  void information(const std::string&) override {}
  void optionError(const std::string&, const std::string&) override {}
  void listening(const std::string& line) override { lines.push_back(line); }
  void listenFailure(const std::string& line) override { failures.push_back(line); }
  void failure(const std::string&) override {}
  std::vector<std::string> lines;
  std::vector<std::string> failures;
};

// Remote control started on the in-memory window layer, whose responder records what it is
// given; no portmapper answers, so the program answers port 111 itself.
class AnnouncedRemote : public unit::StartedConsoleTest {
 protected:
  std::unique_ptr<app::RemoteControl> start(const std::string& host, bool vxi11,
                                            remote::SetupStore* setups = nullptr) {
    app::Options options;
    options.remote = true;
    options.host = host;
    options.port = 5025;
    options.vxi11 = vxi11;
    options.vxi11Host = host;
    auto none = std::make_unique<remote::portmap::Client>(
        [](const std::string&) { return std::optional<std::string>(); },
        [](std::uint16_t) { return false; });
    return app::StartRemote(app_, window(), options, "0xE000", said_, std::move(none), setups);
  }
  std::vector<std::string> types() const {
    std::vector<std::string> list;
    for (const ui::AnnouncedService& service : app_.announcer->services)
      list.push_back(service.type + ":" + std::to_string(service.port));
    return list;
  }
  Said said_;
};

TEST_F(AnnouncedRemote, EveryServiceUnderOneNameWithdrawnAtTheEnd) {
  auto control = start("0.0.0.0", true);
  ASSERT_NE(control, nullptr);
  ASSERT_NE(app_.announcer, nullptr);
  ASSERT_EQ(app_.announcedNames.size(), 1u);
  EXPECT_EQ(app_.announcedNames[0],
            dd::InstanceName({"KARVEN", "PCI-DIO24D/H", "0xE000", ""},
                             ui::HostName().substr(0, ui::HostName().find('.'))));
  EXPECT_EQ(types(), (std::vector<std::string>{"_scpi-raw._tcp:5025", "_vxi-11._tcp:111"}));
  // The web port plugs in with one call; its LXI TXT is what *IDN? answers.
  app::AnnounceWeb(*control, "0.0.0.0", 8080);
  EXPECT_EQ(types(), (std::vector<std::string>{"_scpi-raw._tcp:5025", "_vxi-11._tcp:111",
                                               "_http._tcp:8080", "_lxi._tcp:8080"}));
  const auto& txt = app_.announcer->services[3].txt;
  ASSERT_EQ(txt.size(), 6u);
  remote::Session session(window(), "0xE000");
  std::string idn;
  session.execute("*IDN?", idn);
  EXPECT_EQ(idn.back(), '\n');
  idn.pop_back();
  EXPECT_EQ(txt[1].second + "," + txt[2].second + "," + txt[3].second + "," + txt[4].second, idn);
  // The serves line names this machine, not the wildcard; the listens line the address bound.
  const std::string host = ui::HostName();
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(said_.lines[0], "KARVEN listens for SCPI commands on 0.0.0.0:5025");
  EXPECT_EQ(said_.lines[1], "KARVEN serves VXI-11 as TCPIP::" + host + "::inst0::INSTR");
  // The name finally registered is said.
  app_.announcer->events().announced("KARVEN PCI-DIO24D/H 0xE000 on bench3 #2");
  EXPECT_EQ(said_.lines.back(),
            "KARVEN is announced on the network as \"KARVEN PCI-DIO24D/H 0xE000 on bench3 #2\"");
  EXPECT_FALSE(app_.withdrawn);
  control.reset();
  EXPECT_TRUE(app_.withdrawn);
}

// The name a conflict gave the services is kept in the board's file and asked for at the next
// start, so the instrument keeps its name on the network; holding the name asked for again
// forgets it.
TEST_F(AnnouncedRemote, TheNameAConflictGaveIsKeptForTheNextStart) {
  support::MemoryFolder folder;
  remote::SetupStore store(folder, "0xE000", nullptr);
  auto control = start("0.0.0.0", false, &store);
  ASSERT_NE(app_.announcer, nullptr);
  const std::string name = app_.announcedNames.back();
  app_.announcer->events().announced(name);
  EXPECT_EQ(store.data().taken, "");
  EXPECT_EQ(folder.locks, 0);  // nothing to keep
  app_.announcer->events().announced(name + " #2");
  EXPECT_EQ(store.data().taken, name + " #2");
  EXPECT_NE(folder.files[store.fileName()].find("taken \"" + name + " #2\""), std::string::npos);
  control.reset();
  control = start("0.0.0.0", false, &store);
  EXPECT_EQ(app_.announcedNames.back(), name + " #2");
  // The page shows the description's default still, the name held as the announced one.
  EXPECT_EQ(control->announcements->defaultName(), name);
  app_.announcer->events().announced(name + " #2");
  EXPECT_EQ(store.data().taken, name + " #2");
  // Another start of the same name, where the first is gone: the one asked for again.
  control->announcements->configure("", true);
  app_.announcer->events().announced(name);
  EXPECT_EQ(store.data().taken, "");
  EXPECT_EQ(folder.files[store.fileName()].find("taken"), std::string::npos)
      << folder.files[store.fileName()];
}

TEST_F(AnnouncedRemote, LoopbackIsNotAnnounced) {
  auto control = start("127.0.0.1", true);
  ASSERT_NE(control, nullptr);
  app::AnnounceWeb(*control, "::1", 8080);
  EXPECT_TRUE(app_.announcedNames.empty());
  EXPECT_EQ(said_.lines[1], "KARVEN serves VXI-11 as TCPIP::127.0.0.1::inst0::INSTR");
  // Only the responder's UDP is missing on this window layer: said on standard error.
  EXPECT_EQ(said_.failures,
            std::vector<std::string>{"karven-sim: VXI-11 broadcast discovery is not answered: "
                                     "This program cannot answer datagrams.\n"});
}

TEST_F(AnnouncedRemote, NoResponderIsSaidOnceAndServingGoesOn) {
  app_.announceFailure = "avahi-daemon is not running";
  auto control = start("0.0.0.0", false);
  ASSERT_NE(control, nullptr);
  ASSERT_NE(control->server, nullptr);
  app::AnnounceWeb(*control, "0.0.0.0", 8080);
  EXPECT_EQ(said_.failures, std::vector<std::string>{"karven-sim: KARVEN is not announced on the "
                                                     "network: avahi-daemon is not running.\n"});
}

}  // namespace
