// The kit's search, for every screen that searches: a text the screen
// hands on (the server's filter of a list it pages, a conversation to open
// by its number, the rows of a list the browser holds), with the screen's
// further fields around it (days before it, an account or a category
// after it).  It is the kit's form as the search landmark itself (one
// `form role="search"` named by `name`), so every id is the form's own and
// two on one page never meet.  "Find" hands on the
// trimmed text and every field's value as typed, `onSearch(text,
// values)`; an empty text is sent too (everything), unless `required`.
// A field marked `searches` (a category's choice) searches for the value
// chosen as soon as it changes; `live` makes the text search as it is
// typed (a list the browser holds), and then `value` only starts it.
// Otherwise `value` and `values` show what is searched now.  `end` stands
// beside "Find" (a screen's "New entry"); `busy` holds "Find" back;
// `name` names the search (the text's label unless given).
//
//   html`<${SearchBox} label=${t("filter")} note=${t("filter_hint")} submitLabel=${t("find")}
//          value=${filter} onSearch=${setFilter} />`
//   html`<${SearchBox} label=${t("text")} submitLabel=${t("search")} before=${[firstDay, lastDay]}
//          fields=${[account]} values=${days} onSearch=${(text, values) => ...} />`
import { useRef } from "preact/hooks";
import { Form } from "./form.js";
import { html } from "./html.js";

export function SearchBox({
  label, note, submitLabel, value = "", onSearch, required = false, inputmode, autocomplete, before = [], fields = [],
  values = {}, live = false, busy = false, submitClass = "", end, name,
}) {
  const typedFirst = useRef(value).current;
  const text = { name: "text", kind: "text", type: "search", label, note, required, inputmode, autocomplete };
  const stored = { ...values, text: live ? typedFirst : value };
  const changed = (typed, field) => {
    if (field === "text" ? live : fields.concat(before).some((f) => f.name === field && f.searches))
      onSearch(String(typed[field] ?? "").trim(), typed);
  };
  return html`<${Form} sends="all" className="form search-form" role="search" label=${name ?? label}
    groups=${[{ fields: [...before, text, ...fields] }]} stored=${stored} submitLabel=${submitLabel}
    submitClass=${submitClass} submitDisabled=${busy} end=${end} onValues=${changed}
    onSave=${(typed) => { onSearch(typed.text.trim(), typed); return false; }} />`;
}
