// The start pages' script: signing out (the REST logout), and the keypad
// that types the digits of the address-book search.
"use strict";

(function () {
  const out = document.getElementById("signout");
  if (out)
    out.addEventListener("click", async (event) => {
      event.preventDefault();
      await fetch("/rest/system/session", { method: "DELETE" });
      location.href = "welcome.htm";
    });
  const match = document.getElementById("match");
  for (const key of document.querySelectorAll("button.key"))
    key.addEventListener("click", () => { match.value += key.dataset.digit; });
})();
