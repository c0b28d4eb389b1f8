// The start pages' script: signing out (the REST logout), the keypad that
// types the digits of the address-book search, the question of a form
// that asks before it is sent ("data-ask"), and the "Edit" links of edit
// mode.  The pages carry no inline script or handler: their policy would
// not run it.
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
  for (const form of document.querySelectorAll("form[data-ask]"))
    form.addEventListener("submit", (event) => {
      if (!confirm(form.dataset.ask)) event.preventDefault();
    });

  // In edit mode every translated text carries an "Edit" link (class
  // "lng-edit") that calls jedit with the text's element id ("lng-ITEM",
  // its "data-text") and the page file (its "data-page"): the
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
  document.addEventListener("click", (event) => {
    const link = event.target.closest("a.lng-edit");
    if (!link) return;
    event.preventDefault();
    window.jedit(link.dataset.text, link.dataset.page);
  });
})();
