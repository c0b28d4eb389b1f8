// The search of an address book that the server searches and pages (a
// user's book, the domain's): the text, the category choice (shown when
// the book has categories; choosing one searches for it, the first
// choice for everything) and "Find", which hands on the trimmed text;
// anything the screen adds (a "New entry" button) follows in the row.
// `BookMarks` are the white and black marks on the selected entries.
//
//   html`<${BookSearch} label=${t("search")} allLabel=${t("all")} categories=${categories}
//          searched=${filter} onSearch=${setFilter}>${extra}<//>`
import { useState } from "preact/hooks";
import { html } from "./html.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.book_search");

// The category the choice shows: the one searched, or none when the
// search is no category.
export function chosenCategory(categories, searched) {
  return categories.includes(searched) ? searched : "";
}

export function BookSearch({ label, allLabel, categories = [], searched = "", onSearch, children }) {
  const [typed, setTyped] = useState(searched);
  const find = (text) => {
    setTyped(text);
    onSearch(text.trim());
  };
  return html`<form class="filter book-search" onSubmit=${(e) => { e.preventDefault(); find(typed); }}>
    <div class="field"><label for="book-search">${label}</label>
      <input id="book-search" type="search" value=${typed} onInput=${(e) => setTyped(e.currentTarget.value)} /></div>
    ${categories.length > 0 && html`<div class="field"><label for="book-category">${t("category")}</label>
      <select id="book-category" value=${chosenCategory(categories, searched)} onChange=${(e) => find(e.currentTarget.value)}>
        <option value="">${allLabel}</option>${categories.map((c) => html`<option value=${c}>${c}</option>`)}</select></div>`}
    <button type="submit">${t("find")}</button>
    ${children}
  </form>`;
}

export function BookMarks({ keys, onMark, whiteLabel, blackLabel }) {
  return html`<span class="list-actions">
    <button type="button" disabled=${!keys.length} onClick=${() => onMark(keys, "white")}>${whiteLabel}</button>
    <button type="button" disabled=${!keys.length} onClick=${() => onMark(keys, "black")}>${blackLabel}</button></span>`;
}
