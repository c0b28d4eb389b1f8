// The template and translation editors: the text of the page named in the
// form comes from "ajax.htm" ("load_template" or "load_translation") into
// the text area; saving posts the form.
"use strict";

(function () {
  const field = (id) => document.getElementById(id);
  async function load(query) {
    const answer = await fetch("ajax.htm?" + new URLSearchParams(query));
    const xml = new DOMParser().parseFromString(await answer.text(), "text/xml");
    const content = xml.querySelector("content");
    field("content").value = content ? content.textContent : "";
  }
  const page = () => field("page").value;
  if (field("template")) {
    field("load").addEventListener("click", () => load({ action: "load_template", page: page() }));
    field("builtin").addEventListener("click", () =>
      load({ action: "load_template", page: page(), default: "true", remove: "true" }));
  }
  if (field("translation"))
    field("load").addEventListener("click", () =>
      load({ action: "load_translation", page: page(), lang: field("lang").value }));
})();
