"use strict";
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
    // The exclusion groups of the channel, beside its number.
    var groups = document.createElement("small");
    groups.className = "groups";
    number.appendChild(groups);
    cell.appendChild(image);
    cell.appendChild(number);
    grid.appendChild(cell);
    channels.push({ cell: cell, image: image, groups: groups, level: -1 });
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
      var marks = (next.groups && next.groups[n]) || "";
      if (c.level === level && c.label === label && c.groups.textContent === marks) continue;
      c.level = level;
      c.label = label;
      c.groups.textContent = marks;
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
      // The session's cookie goes with the page's own actions only (it is SameSite=Strict).
      credentials: "same-origin"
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
