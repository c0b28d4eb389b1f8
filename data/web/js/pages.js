// The start pages' script: signing out (the REST logout), the keypad that
// types the digits of the address-book search, and the "Edit" links of
// edit mode.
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

  // In edit mode every translated text carries an "Edit" link that calls
  // jedit with the text's element id ("lng-ITEM") and the page file: the
  // English original and the text in the administrator's language come
  // from "dict-load", the changed text goes back with "dict-save" and
  // shows at once.
  const ask = (body) =>
    fetch("/", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })
      .then((r) => (r.ok ? r.text() : null))
      .catch(() => null);
  window.jedit = async (id, page) => {
    const key = page.replace(/\.[^.]*$/, "") + "#" + id.replace(/^lng-/, "");
    const loaded = await ask({ action: "dict-load", id: key });
    if (!loaded) return;
    const entry = JSON.parse(loaded);
    const text = prompt(entry.original, entry.translation);
    if (text === null || (await ask({ action: "dict-save", id: key, text })) === null) return;
    const shown = document.getElementById(id);
    if (shown) shown.textContent = text;
  };
})();
