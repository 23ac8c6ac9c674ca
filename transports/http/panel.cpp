#include "transports/http/panel.h"

#include <array>
#include <cstdio>

#include "board/registers.h"
#include "console/LevelPictures.h"
#include "transports/http/identification.h"
#include "transports/http/json.h"

namespace remote::http {

namespace {

// "13":"text",... for the labelled channels only, so that an unlabelled bench costs nothing.
std::string LabelsJson(const std::vector<std::string>& labels) {
  std::string out;
  for (std::size_t channel = 0; channel < labels.size(); ++channel) {
    if (labels[channel].empty()) continue;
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
  state.labels.resize(board::kChannelCount);
  for (std::size_t channel = 0;
       channel < form.ChannelImages.size() && channel < state.labels.size(); ++channel)
    state.labels[channel] = form.ChannelImages[channel]->hint();
  state.caption = form.form().caption();
  state.started = form.started();
  state.failure = form.startupFailure();
  const Lock& lock = instrument.lock();
  if (lock.held()) state.lock = lock.description().empty() ? "another client" : lock.description();
  state.identifying = instrument.identifying();
  return state;
}

std::string StateJson(const PanelState& state) {
  return "{\"levels\":\"" + state.levels + "\",\"clocks\":\"" + state.clocks +
         "\",\"caption\":" + JsonString(state.caption) +
         ",\"started\":" + (state.started ? "true" : "false") +
         ",\"failure\":" + JsonString(state.failure) + ",\"lock\":" + JsonString(state.lock) +
         ",\"identifying\":" + (state.identifying ? "true" : "false") + ",\"labels\":{" +
         LabelsJson(state.labels) + "}}";
}

Identity ReadIdentity(std::string_view idn) {
  std::array<std::string, 4> fields;
  std::size_t field = 0;
  for (const char c : idn) {
    if (c == '\n' || c == '\r') break;
    if (c == ',' && field < 3) {
      ++field;
      continue;
    }
    fields[field] += c;
  }
  return Identity{fields[0], fields[1], fields[2], fields[3]};
}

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

std::string LanHtml(const LanPage& lan) {
  std::string addresses;
  for (const std::string& address : lan.addresses)
    addresses += (addresses.empty() ? "" : ", ") + address;
  const auto item = [](const char* id, const char* label, const std::string& value) {
    return std::string("<dt>") + label + "</dt><dd id=\"" + id + "\">" +
           Escaped(value.empty() ? std::string("none") : value) + "</dd>\n";
  };
  return R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KARVEN LAN configuration</title>
<link rel="stylesheet" href="/panel.css">
<script src="/lan.js" defer></script>
</head>
<body>
<header>
<h1>LAN configuration</h1>
<p><a href="/">Welcome page</a></p>
</header>
<main>
<h2>This instrument</h2>
<form id="lan">
<p><label for="description">Description</label>
<input id="description" name="description" type="text" maxlength="63" size="40" value=")page" +
         Escaped(lan.description) + R"page(" placeholder=")page" + Escaped(lan.defaultName) +
         R"page(">
<span id="description-help">the service name announced; empty: )page" +
         Escaped(lan.defaultName) + R"page(</span></p>
<p><label><input id="announce" name="announce" type="checkbox")page" +
         (lan.announce ? " checked" : "") +
         R"page(> mDNS and DNS-SD: announce the services on the network</label></p>
<p><button type="submit" id="apply">Apply</button>
<button type="button" id="reset">Reset to the defaults</button></p>
<p id="outcome" role="status"></p>
</form>
<dl>
)page" + item("announced", "Announced as", lan.announce ? lan.announcedName : std::string()) +
         R"page(</dl>
<h2>This PC's network, as its operating system has it (read-only)</h2>
<p>The host name, the addresses, DHCP and the DNS servers are the operating system's settings:
change them there.</p>
<dl>
)page" + item("mdns-host", "mDNS host name", lan.host) +
         item("system-host", "Host name", lan.systemHost) +
         item("interface", "Interface", lan.interfaceName) +
         item("mode", "TCP/IP configuration", lan.dhcp ? "DHCP" : "manual or link-local") +
         item("addresses", "IP addresses", addresses) + item("mask", "Subnet mask", lan.mask) +
         item("gateway", "Default gateway", lan.gateway) + item("lan-mac", "MAC address", lan.mac) +
         R"page(</dl>
</main>
</body>
</html>
)page";
}

std::string_view LanScript() {
  return R"script(// The LAN configuration page: its changes go to the instrument as JSON, as the front
// panel's actions do.
"use strict";
(function () {
  var form = document.getElementById("lan");
  var outcome = document.getElementById("outcome");
  function send(settings) {
    fetch("/lan", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(settings),
      cache: "no-store",
      credentials: "same-origin"
    }).then(function (response) {
      return response.text().then(function (text) {
        if (response.ok) location.reload();
        else outcome.textContent = response.status + " " + text;
      });
    }).catch(function () {
      outcome.textContent = "The instrument did not answer.";
    });
  }
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    send({ description: document.getElementById("description").value,
           announce: document.getElementById("announce").checked ? 1 : 0 });
  });
  document.getElementById("reset").addEventListener("click", function () {
    send({ description: "", announce: 1 });
  });
})();
)script";
}

std::string PageHtml(const Welcome& welcome) {
  const Identity& identity = welcome.identity;
  std::string list;
  for (const std::string& resource : welcome.resources)
    list += "<li>" + Escaped(resource) + "</li>";
  if (list.empty()) list = "<li>none: the front panel only</li>";
  const auto joined = [](const std::vector<std::string>& items, const char* none) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return Escaped(text.empty() ? none : text);
  };
  return R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KARVEN front panel</title>
<link rel="stylesheet" href="/panel.css">
<script src="/panel.js" defer></script>
</head>
<body>
<header>
<h1 id="caption">KARVEN</h1>
<dl id="identity">
<dt>Manufacturer</dt><dd id="manufacturer">)page" +
         Escaped(identity.manufacturer) + R"page(</dd>
<dt>Model</dt><dd id="model">)page" +
         Escaped(identity.model) + R"page(</dd>
<dt>Serial number</dt><dd id="serial">)page" +
         Escaped(identity.serial) + R"page(</dd>
<dt>Version</dt><dd id="firmware">)page" +
         Escaped(identity.firmware) + R"page(</dd>
<dt>Description</dt><dd id="description">)page" +
         Escaped(welcome.description) + R"page(</dd>
<dt>Host</dt><dd id="host">)page" +
         Escaped(welcome.host) + R"page(</dd>
<dt>MAC address</dt><dd id="mac">)page" +
         Escaped(welcome.mac.empty() ? std::string("unknown") : welcome.mac) +
         R"page(</dd>
<dt>IP address</dt><dd id="address">)page" +
         joined(welcome.addresses, "unknown") + R"page(</dd>
<dt>VISA resources</dt><dd><ul id="resources">)page" +
         list + R"page(</ul></dd>
<dt>LXI version</dt><dd id="lxi-version">)page" +
         kLxiVersionLine + R"page(</dd>
<dt>LXI Extended Functions</dt><dd id="lxi-functions">)page" +
         joined(welcome.functions, "none") + R"page(</dd>
</dl>
<p><a id="lan-link" href="/lan">LAN configuration</a></p>
<p><button type="button" id="identify" aria-pressed="false" disabled>Identify</button>
<span id="identifying" role="status"></span></p>
</header>
<main>
<p id="link" role="status">Connecting to the instrument...</p>
<p id="failure" role="alert" hidden></p>
<p id="lock" role="status"></p>
<div id="controls">
<label for="command">Command</label>
<input id="command" type="text" size="8" autocomplete="off" spellcheck="false" disabled
 aria-describedby="command-help">
<span id="command-help">a channel number then + or -; A, B or C toggles a clock line</span>
<span id="clocks">
<button type="button" id="clock0" class="clock" aria-label="Clock line A" aria-pressed="false" disabled>A<small>high</small></button>
<button type="button" id="clock1" class="clock" aria-label="Clock line B" aria-pressed="false" disabled>B<small>high</small></button>
<button type="button" id="clock2" class="clock" aria-label="Clock line C" aria-pressed="false" disabled>C<small>high</small></button>
</span>
</div>
<p id="errors" role="alert"></p>
<div id="grid" role="group" aria-label="Channels"></div>
</main>
</body>
</html>
)page";
}

std::string_view PanelScript() {
  static constexpr std::string_view kScript = R"script("use strict";
// The front panel: the grid and the clock buttons follow the instrument's state from the event
// stream; every action is a POST that the instrument carries out as a remote client's command.
(function () {
  var CHANNELS = 192;
  var grid = document.getElementById("grid");
  var caption = document.getElementById("caption");
  var link = document.getElementById("link");
  var failure = document.getElementById("failure");
  var lock = document.getElementById("lock");
  var identify = document.getElementById("identify");
  var identifying = document.getElementById("identifying");
  var errors = document.getElementById("errors");
  var command = document.getElementById("command");
  var clocks = [0, 1, 2].map(function (line) {
    return document.getElementById("clock" + line);
  });
  var channels = [];
  var state = null;
  var live = false;

  for (var n = 0; n < CHANNELS; n++) {
    var cell = document.createElement("div");
    cell.className = "channel";
    cell.id = "channel" + n;
    cell.setAttribute("role", "switch");
    cell.setAttribute("aria-label", "Channel " + n);
    cell.setAttribute("aria-checked", "false");
    cell.setAttribute("aria-disabled", "true");
    cell.tabIndex = 0;
    cell.dataset.channel = String(n);
    var image = document.createElement("img");
    image.alt = "";
    image.width = 20;
    image.height = 20;
    image.src = "/level/0.svg";
    var number = document.createElement("span");
    number.textContent = String(n);
    cell.appendChild(image);
    cell.appendChild(number);
    grid.appendChild(cell);
    channels.push({ cell: cell, image: image, level: -1 });
  }

  function enabled() {
    return live && state !== null && state.started;
  }

  function showControls() {
    var on = enabled();
    command.disabled = !on;
    // Identify is no setting: it works also after a failed start-up.
    identify.disabled = !(live && state !== null);
    clocks.forEach(function (button) { button.disabled = !on; });
    channels.forEach(function (c) { c.cell.setAttribute("aria-disabled", on ? "false" : "true"); });
  }

  function apply(next) {
    var first = state === null;
    state = next;
    caption.textContent = next.caption;
    document.title = next.caption + " - KARVEN front panel";
    for (var n = 0; n < CHANNELS; n++) {
      var level = next.levels.charCodeAt(n) === 49 ? 1 : 0;
      var c = channels[n];
      var label = (next.labels && next.labels[n]) || "";
      if (c.level === level && c.label === label) continue;
      c.level = level;
      c.label = label;
      c.image.src = "/level/" + level + ".svg";
      c.cell.setAttribute("aria-checked", level === 1 ? "true" : "false");
      // A labelled channel shows its label as the window does: as its tooltip and its
      // description; its name stays "Channel N".
      c.cell.title = label !== "" ? label : "Channel " + n + ": level " + level;
      if (label !== "") c.cell.setAttribute("aria-description", label);
      else c.cell.removeAttribute("aria-description");
    }
    clocks.forEach(function (button, line) {
      var down = next.clocks.charAt(line) === "0";
      button.setAttribute("aria-pressed", down ? "true" : "false");
      button.lastChild.textContent = down ? "low" : "high";
    });
    failure.hidden = next.started;
    failure.textContent = next.started ? "" : next.failure;
    lock.textContent = next.lock === "" ? "" :
        "Locked by " + next.lock + ": this page's actions are refused until it lets go.";
    identify.setAttribute("aria-pressed", next.identifying ? "true" : "false");
    identifying.textContent = next.identifying ?
        "Identifying: the KARVEN window of this board is at the front of its PC, flashing." : "";
    showControls();
    // For the benchmarks: the moment the panel first showed the instrument's whole state.
    if (first && performance.mark) performance.mark("front panel complete");
  }

  function act(action, done) {
    if (!enabled()) return;
    post(action, done);
  }

  function post(action, done) {
    if (!live) return;
    fetch("/action", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(action),
      cache: "no-store",
      credentials: "omit"
    }).then(function (response) {
      if (!response.ok) {
        return response.text().then(function (text) {
          errors.textContent = response.status + " " + text;
        });
      }
      return response.json().then(function (answer) {
        errors.textContent = answer.errors.join("\n");
        if (answer.errors.length === 0 && done) done();
      });
    }).catch(function () {
      errors.textContent = "The instrument did not answer.";
    });
  }

  function channelOf(element) {
    var cell = element.closest ? element.closest(".channel") : null;
    return cell === null ? -1 : Number(cell.dataset.channel);
  }

  grid.addEventListener("click", function (event) {
    var n = channelOf(event.target);
    if (n >= 0) act({ action: "channel", channel: n });
  });
  grid.addEventListener("keydown", function (event) {
    var n = channelOf(event.target);
    if (n < 0) return;
    var move = { ArrowUp: -1, ArrowDown: 1, ArrowLeft: -8, ArrowRight: 8 }[event.key];
    if (event.key === " " || event.key === "Enter") {
      event.preventDefault();
      act({ action: "channel", channel: n });
    } else if (move !== undefined && n + move >= 0 && n + move < CHANNELS) {
      event.preventDefault();
      channels[n + move].cell.focus();
    }
  });
  clocks.forEach(function (button, line) {
    button.addEventListener("click", function () { act({ action: "clock", line: line }); });
  });
  identify.addEventListener("click", function () {
    post({ action: "identify", on: state !== null && state.identifying ? 0 : 1 });
  });
  // The window's command box: a number then + or -, or a clock line's letter.
  command.addEventListener("keydown", function (event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    var key = event.key;
    if ("+-aAbBcC".indexOf(key) < 0 || key.length !== 1) return;
    event.preventDefault();
    act({ action: "command", text: command.value, key: key }, function () {
      if (key === "+" || key === "-") command.select();
    });
  });

  var source = null;
  function connect() {
    source = new EventSource("/events");
    source.onopen = function () {
      live = true;
      link.textContent = "Live: this page follows the instrument.";
      showControls();
    };
    source.onmessage = function (event) {
      live = true;
      apply(JSON.parse(event.data));
    };
    source.onerror = function () {
      live = false;
      link.textContent = "The connection to the instrument is lost; trying again...";
      showControls();
      if (source.readyState === EventSource.CLOSED) {
        source.close();
        setTimeout(connect, 1000);
      }
    };
  }
  connect();
})();
)script";
  return kScript;
}

std::string_view PanelStyle() {
  static constexpr std::string_view kStyle = R"style(body {
  font-family: Tahoma, Verdana, sans-serif;
  font-size: 14px;
  margin: 1em;
  color: #000;
  background: #fff;
}
h1 { font-size: 1.3em; font-family: monospace; margin: 0 0 0.4em; }
dl { display: grid; grid-template-columns: max-content auto; gap: 0.1em 1em; margin: 0 0 1em; }
dt { font-weight: bold; }
dd { margin: 0; }
dd ul { margin: 0; padding: 0; list-style: none; font-family: monospace; }
#controls { display: flex; flex-wrap: wrap; align-items: center; gap: 0.5em; margin: 0.5em 0; }
#command-help { color: #444; font-size: 0.9em; }
.clock {
  min-width: 3em;
  font: inherit;
  font-weight: bold;
  background: #c0c0c0;
  border: 2px outset #e0e0e0;
}
.clock small { display: block; font-weight: normal; font-size: 0.75em; }
.clock[aria-pressed="true"] { border-style: inset; background: #a8a8a8; }
#failure { border: 2px solid #000; padding: 0.5em; font-weight: bold; }
#failure::before { content: "Start-up failed: "; }
#lock:not(:empty) { border: 2px dashed #000; padding: 0.4em; }
#identify[aria-pressed="true"] { border-style: inset; background: #ffd700; }
#errors { font-family: monospace; white-space: pre-wrap; }
#grid {
  display: grid;
  grid-template-rows: repeat(8, 31px);
  grid-auto-flow: column;
  grid-auto-columns: 30px;
  background: #c0c0c0;
  border: 2px inset #e0e0e0;
  padding: 2px;
  width: max-content;
}
.channel {
  display: flex;
  flex-direction: column;
  align-items: center;
  cursor: pointer;
  font-size: 9px;
  line-height: 11px;
}
.channel img { display: block; width: 20px; height: 20px; image-rendering: pixelated; }
.channel:focus { outline: 2px solid #000; outline-offset: -1px; }
.channel[aria-disabled="true"] { cursor: default; }
button:focus, input:focus { outline: 2px solid #000; }
)style";
  return kStyle;
}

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
      int end = x + 1;
      while (end < bitmap.width() && bitmap.pixel(end, y) == colour) ++end;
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
  static const std::array<std::string, 2> pictures = {SvgOf(console::LevelPictures()[0]),
                                                      SvgOf(console::LevelPictures()[1])};
  return pictures[level != 0 ? 1 : 0];
}

}  // namespace remote::http
