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
  bool operator==(const PanelState&) const = default;
};

PanelState ReadPanelState(Instrument& instrument);
// The state as one JSON object: {"levels":"...","clocks":"...","caption":...,"started":...,
// "failure":...,"lock":...,"labels":{"13":"...",...},"groups":{"3":"1,4",...}}, only labelled
// channels in "labels" and channels of a group in "groups".
std::string StateJson(const PanelState& state);

using Identity = remote::Identity;

// Text made inert in HTML and XML: & < > " ' escaped.
std::string Escaped(std::string_view text);

// The page "/": identity, host and the VISA resources served, and the panel that the script
// fills.
std::string PageHtml(const Identity& identity, const std::string& host,
                     const std::vector<std::string>& resources);
// The page's script and style.
std::string_view PanelScript();
std::string_view PanelStyle();
// A level picture (0: the ring, 1: the plus) as SVG, pixel for pixel the window's bitmap.
const std::string& LevelSvg(int level);

// The LXI identification document; homepage: "http://host:port/".
std::string LxiIdentification(const Identity& identity, const std::string& homepage,
                              const std::vector<std::string>& resources);

}  // namespace remote::http
