// A search of one text that the screen hands on (the server's filter of a
// list it pages, a conversation to open by its number): the kit's form
// with one search field and its button, in a search landmark.  The field
// shows the text searched now; an empty search is sent too (everything),
// unless `required`.
//
//   html`<${SearchBox} label=${t("filter")} note=${t("filter_hint")} submitLabel=${t("find")}
//          value=${filter} onSearch=${setFilter} />`
import { Form } from "./form.js";
import { html } from "./html.js";

export function SearchBox({ label, note, submitLabel, value = "", onSearch, required = false, inputmode, autocomplete }) {
  const fields = [{ name: "text", kind: "text", type: "search", label, note, required, inputmode, autocomplete }];
  return html`<div class="search-box" role="search">
    <${Form} sends="all" className="form search-form" label=${label} groups=${[{ fields }]} stored=${{ text: value }}
      submitLabel=${submitLabel} submitClass="" onSave=${({ text }) => { onSearch(text.trim()); return false; }} />
  </div>`;
}
