// The front panel's page and what it shows: the instrument's identity, its state as the window
// shows it, the level pictures drawn from the window's own, and the LXI identification
// document. Everything the page needs is built in; nothing is fetched from elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "instrument/instrument.h"

namespace remote::http {

// What the window shows, as the page shows it.
struct PanelState {
  std::string levels;   // a '0' or '1' for each channel, channel 0 first
  std::string clocks;   // a '0' (low, button down) or '1' for each clock line, line A first
  std::string caption;  // the window's caption: "C=" and port C's bits, or "KARVEN"
  bool started = false;
  std::string failure;              // the error box's text after a failed start-up
  std::string lock;                 // who holds the lock, as the others see it; empty when free
  std::vector<std::string> labels;  // each channel's label, as the store holds it, with its
                                    // exclusion groups; "" none
  std::vector<std::string> groups;  // each channel's exclusion groups, "1,4"; "" none
  bool identifying = false;         // the instrument shows itself (SYSTem:IDENtify)
  bool operator==(const PanelState&) const = default;
};

PanelState ReadPanelState(Instrument& instrument);
// The state as one JSON object: {"levels":"...","clocks":"...","caption":...,"started":...,
// "failure":...,"lock":...,"identifying":...,"labels":{"13":"...",...},"groups":{"3":"1,4",...}},
// only labelled channels in "labels" and channels of a group in "groups".
std::string StateJson(const PanelState& state);

using Identity = remote::Identity;

// Text made inert in HTML and XML: & < > " ' escaped.
std::string Escaped(std::string_view text);

// What the welcome page shows of the instrument and of the network, read-only.
struct Welcome {
  Identity identity;
  std::string description;             // the service name as announced
  std::string host;                    // the mDNS host name, and the DNS name where there is one
  std::string mac;                     // of the interface the request came in on; empty: unknown
  std::vector<std::string> addresses;  // that interface's IPv4 and IPv6 addresses
  std::vector<std::string> resources;  // the VISA resources served
  std::vector<std::string> functions;  // the LXI extended functions served, by name
};

// What the LAN configuration page shows: the settings of the instrument that the page
// changes, and the network's as the operating system has them, read-only.
struct LanPage {
  std::string description;    // as the operator set it; empty: the default
  std::string defaultName;    // the default description
  std::string announcedName;  // the service name announced now
  bool announce = true;       // mDNS and DNS-SD on
  std::string host;           // the mDNS host name
  std::string systemHost;     // the operating system's host name
  std::string interfaceName;  // the interface the request came in on
  std::string mac;
  bool dhcp = false;
  std::vector<std::string> addresses;  // "10.0.0.2/24", "fe80::1/64"
  std::string mask;
  std::string gateway;
  std::vector<std::string> dnsServers;
};
std::string LanHtml(const LanPage& lan);
std::string_view LanScript();

// The page "/": LXI's welcome items, the identify control, and the panel that the script
// fills.
std::string PageHtml(const Welcome& welcome);
// The page's script and style.
std::string_view PanelScript();
std::string_view PanelStyle();
// A level picture (0: the ring, 1: the plus) as SVG, pixel for pixel the window's bitmap.
const std::string& LevelSvg(int level);

}  // namespace remote::http
