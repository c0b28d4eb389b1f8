// The search of an address book that the server searches and pages (a
// user's book, the domain's), on the kit's search (kit/search_box.js): the
// text, the category choice (shown when the book has categories; choosing
// one searches for it, the first choice for everything) and "Find", which
// hands on the trimmed text; anything the screen adds (a "New entry"
// button) follows in the row.  `BookMarks` are the white and black marks
// on the selected entries.
//
//   html`<${BookSearch} label=${t("search")} allLabel=${t("all")} categories=${categories}
//          searched=${filter} onSearch=${setFilter}>${extra}<//>`
import { html } from "./html.js";
import { SearchBox } from "./search_box.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.book_search");

// The category the choice shows: the one searched, or none when the
// search is no category.
export function chosenCategory(categories, searched) {
  return categories.includes(searched) ? searched : "";
}

// The category choice among the search's fields: none without categories.
export function categoryFields(categories, allLabel) {
  if (!categories.length) return [];
  return [{ name: "category", kind: "choice", label: t("category"), searches: true,
    choices: [{ value: "", label: allLabel }, ...categories.map((c) => ({ value: c, label: c, data: true }))] }];
}

export function BookSearch({ label, allLabel, categories = [], searched = "", onSearch, children }) {
  return html`<${SearchBox} label=${label} submitLabel=${t("find")} value=${searched}
    fields=${categoryFields(categories, allLabel)} values=${{ category: chosenCategory(categories, searched) }}
    onSearch=${(text) => onSearch(text)} end=${children} />`;
}

export function BookMarks({ keys, onMark, whiteLabel, blackLabel }) {
  return html`<span class="list-actions">
    <button type="button" disabled=${!keys.length} onClick=${() => onMark(keys, "white")}>${whiteLabel}</button>
    <button type="button" disabled=${!keys.length} onClick=${() => onMark(keys, "black")}>${blackLabel}</button></span>`;
}
