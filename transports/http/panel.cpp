/*
 * Turns the instrument's state and identity into what a browser receives: JSON for the live panel,
 * filled HTML pages and SVG level pictures. Live data takes two steps: ReadPanelState copies it
 * into a plain PanelState, which can be compared with an earlier one, and StateJson writes that
 * copy out without touching the instrument. The pages go through Filled, which puts values into a
 * built-in template exactly as given, so PageHtml and LanHtml must escape text before handing it
 * over. The level pictures are drawn once and then shared by later calls.
 */
#include "transports/http/panel.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "board/registers.h"
#include "console/LevelPictures.h"
#include "transports/http/identification.h"
#include "transports/http/json.h"
#include "transports/http/page_files.h"
#include "transports/http/paths.h"

namespace remote::http {

namespace {

// "13":"text",... for the channels with a text only, so that an unlabelled bench costs nothing.
std::string LabelsJson(const std::vector<std::string>& labels) {
  std::string out;
  for (std::size_t channel = 0; channel < labels.size(); ++channel) {
    // The key is the channel number, so skipped channels leave gaps: "", "A", "", "B" gives
    // "1":"A","3":"B".
    if (labels[channel].empty()) continue;
    // The test is on the output, not the channel number, as the first labelled channel need not be
    // channel 0.
    if (!out.empty()) out += ',';
    out += "\"" + std::to_string(channel) + "\":" + JsonString(labels[channel]);
  }
  return out;
}

}  // namespace

PanelState ReadPanelState(Instrument& instrument) {
  console::TMainForm& form = instrument.form();
  PanelState state;
  state.levels.resize(board::kChannelCount);
  for (int channel = 0; channel < board::kChannelCount; ++channel)
    state.levels[channel] = form.ChannelLevel(channel) != 0 ? '1' : '0';
  state.clocks.resize(board::kClockLineCount);
  for (int line = 0; line < board::kClockLineCount; ++line)
    state.clocks[line] = form.ClockLevel(line) != 0 ? '1' : '0';
  // The labels as their store holds them, with the exclusion groups as the window's hints
  // name them; none without a store.
  state.labels.resize(board::kChannelCount);
  state.groups.resize(board::kChannelCount);
  // Both vectors already have their full size, so without a store they hold empty strings and
  // StateJson writes empty objects.
  if (SetupStore* setups = instrument.setups())
    for (int channel = 0; channel < board::kChannelCount; ++channel) {
      state.labels[channel] = ChannelDescription(setups->data(), channel);
      state.groups[channel] = GroupNumbers(setups->data().exclusions, channel);
    }
  state.caption = form.form().caption();
  state.started = form.started();
  state.failure = form.startupFailure();
  const Lock& lock = instrument.lock();
  if (lock.held()) state.lock = lock.description().empty() ? "another client" : lock.description();
  state.identifying = instrument.identifying();
  return state;
}

std::string StateJson(const PanelState& state) {
  // Levels and clocks go between quotes as they are, since ReadPanelState fills them with 0 and 1
  // only; free text goes through JsonString.
  return "{\"levels\":\"" + state.levels + "\",\"clocks\":\"" + state.clocks +
         "\",\"caption\":" + JsonString(state.caption) +
         ",\"started\":" + (state.started ? "true" : "false") +
         ",\"failure\":" + JsonString(state.failure) + ",\"lock\":" + JsonString(state.lock) +
         ",\"identifying\":" + (state.identifying ? "true" : "false") + ",\"labels\":{" +
         LabelsJson(state.labels) + "},\"groups\":{" + LabelsJson(state.groups) + "}}";
}

// Works in one pass over the input, so the ampersands it writes are not escaped again: a<b&c
// becomes a&lt;b&amp;c. Text must pass through it once only; a second call would turn &lt; into
// &amp;lt;.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

struct Value {
  std::string_view name;
  std::string text;
};

// The page's file with each <!--@name--> replaced by its value.
std::string Filled(std::string_view page, const std::vector<Value>& values) {
  static constexpr std::string_view kOpen = "<!--@";
  static constexpr std::string_view kClose = "-->";
  std::string out;
  std::size_t at = 0;
  for (std::size_t open = page.find(kOpen); open != std::string_view::npos;
       open = page.find(kOpen, at)) {
    const std::size_t close = page.find(kClose, open);
    // A marker that is never closed ends the search; it stays in the page with the rest of the
    // text.
    if (close == std::string_view::npos) break;
    const std::string_view name = page.substr(open + kOpen.size(), close - open - kOpen.size());
    const auto value = std::find_if(values.begin(), values.end(),
                                    [&](const Value& known) { return known.name == name; });
    out += page.substr(at, open - at);
    // An unknown name keeps its whole marker, which a browser takes as a comment and does not
    // show.
    out += value != values.end() ? value->text
                                 : std::string(page.substr(open, close + kClose.size() - open));
    // The search goes on in the template behind the marker, never in the output, so a value that
    // itself contains a marker is not expanded.
    at = close + kClose.size();
  }
  return out += page.substr(at);
}

}  // namespace

namespace {

// The items, escaped, between commas; none where there are none.
std::string Joined(const std::vector<std::string>& items, const char* none) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return Escaped(text.empty() ? none : text);
}

}  // namespace

std::string PageHtml(const Welcome& welcome) {
  const Identity& identity = welcome.identity;
  std::string list;
  for (const std::string& resource : welcome.resources)
    list += "<li>" + Escaped(resource) + "</li>";
  if (list.empty()) list = "<li>none: the front panel only</li>";
  // The resources value is the only one that is markup; its items were escaped one by one above,
  // and escaping the list again would show its tags as text.
  return Filled(page::kHtml,
                {{"manufacturer", Escaped(identity.manufacturer)},
                 {"model", Escaped(identity.model)},
                 {"serial", Escaped(identity.serial)},
                 {"firmware", Escaped(identity.firmware)},
                 {"description", Escaped(welcome.description)},
                 {"host", Escaped(welcome.host)},
                 {"mac", Escaped(welcome.mac.empty() ? std::string("unknown") : welcome.mac)},
                 {"address", Joined(welcome.addresses, "unknown")},
                 {"resources", list},
                 {"lxi-version", Escaped(kLxiVersionLine)},
                 {"lxi-functions", Joined(welcome.functions, "none")}});
}

std::string LanHtml(const LanPage& lan) {
  // For values that are only displayed. The description does not use it: an empty one must stay
  // empty, as that stands for the default.
  const auto shown = [](const std::string& value) {
    return Escaped(value.empty() ? std::string("none") : value);
  };
  return Filled(page::kLanHtml,
                {{"description", Escaped(lan.description)},
                 {"default", Escaped(lan.defaultName)},
                 {"announce", std::string("<input id=\"announce\" name=\"announce\" "
                                          "type=\"checkbox\"") +
                                  (lan.announce ? " checked>" : ">")},
                 {"announced", shown(lan.announce ? lan.announcedName : std::string())},
                 {"host", shown(lan.host)},
                 {"system-host", shown(lan.systemHost)},
                 {"interface", shown(lan.interfaceName)},
                 {"mode", lan.dhcp ? "DHCP" : "manual or link-local"},
                 {"addresses", Joined(lan.addresses, "none")},
                 {"mask", shown(lan.mask)},
                 {"gateway", shown(lan.gateway)},
                 {"dns", Joined(lan.dnsServers, "none")},
                 {"mac", shown(lan.mac)}});
}

std::string_view LanScript() { return page::kLanScript; }

std::string_view PanelScript() { return page::kScript; }

std::string_view PanelStyle() { return page::kStyle; }

namespace {

// One rectangle per run of equal pixels in a row: the window's bitmap, scaled freely.
std::string SvgOf(const ui::Bitmap& bitmap) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(bitmap.width()) + " " + std::to_string(bitmap.height()) +
                    "\" width=\"" + std::to_string(bitmap.width()) + "\" height=\"" +
                    std::to_string(bitmap.height()) + "\" shape-rendering=\"crispEdges\">";
  for (int y = 0; y < bitmap.height(); ++y) {
    int x = 0;
    while (x < bitmap.width()) {
      const std::uint32_t colour = bitmap.pixel(x, y);
      // A run starts one pixel wide, so the loop moves on even where no neighbour matches. A row
      // of colours A A A B B gives a rectangle at x 0 of width 3 and one at x 3 of width 2.
      int end = x + 1;
      while (end < bitmap.width() && bitmap.pixel(end, y) == colour) ++end;
      // The fixed text and six colour digits take 52 characters and three numbers at most 10
      // digits each, so a rectangle fits with its terminator. The mask in the call keeps the
      // colour at six digits.
      char rect[96];
      std::snprintf(rect, sizeof rect,
                    "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%06X\"/>", x, y,
                    end - x, static_cast<unsigned>(colour & 0xFFFFFF));
      svg += rect;
      x = end;
    }
  }
  return svg + "</svg>";
}

}  // namespace

const std::string& LevelSvg(int level) {
  // Both pictures are built on the first call and live as long as the program, so the returned
  // reference stays valid.
  static const std::array<std::string, 2> pictures = {SvgOf(console::LevelPictures()[0]),
                                                      SvgOf(console::LevelPictures()[1])};
  // Any level other than 0 selects the second picture, which keeps the index within the array.
  return pictures[level != 0 ? 1 : 0];
}

}  // namespace remote::http
