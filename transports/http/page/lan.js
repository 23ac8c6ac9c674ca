// The LAN configuration page: its changes are actions of the front panel's kind, sent where
// they are, and the page is read again to show what the instrument made of them.
"use strict";
(function () {
  var form = document.getElementById("lan");
  var outcome = document.getElementById("outcome");
  function send(settings) {
    settings.action = "lan";
    fetch("/action", {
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
