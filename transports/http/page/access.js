// The page's login and logout; where the page only shows the instrument, or asks for the
// password first, its controls give way to what it says.
"use strict";

(function () {
  const form = document.getElementById("access");
  if (!form) return;
  const mode = form.dataset.access;
  const controls = document.getElementById("controls");
  // Controls that would only be refused are not offered.
  if (controls && mode !== "in") controls.style.display = "none";
  if (mode === "view") return;
  const status = document.getElementById("access-status");
  form.addEventListener("submit", async function (event) {
    event.preventDefault();
    const password = document.getElementById("password");
    const body = mode === "in" ? "{}" : JSON.stringify({ password: password.value });
    try {
      const answer = await fetch(mode === "in" ? "/logout" : "/login", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: body,
        cache: "no-store",
        credentials: "same-origin"
      });
      if (answer.status === 204) {
        location.reload();
        return;
      }
      if (status) status.textContent = (await answer.text()).trim();
      if (password) password.value = "";
    } catch (failure) {
      if (status) status.textContent = "The instrument does not answer: " + failure.message;
    }
  });
})();
