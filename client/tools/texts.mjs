// The client's texts: every module folder keeps its own dictionary source
// files, NAME.texts.json beside NAME.js, each item with its English and
// German text:
//
//   { "search": { "en": "Search", "de": "Suchen" } }
//
// The build merges them into the archive's dictionary (dict.json, in the
// layout the server itself saves) under the page "client", each item
// named after its file: the item "search" of client/src/kit/list.texts.json
// is "kit.list.search".  The labels and help lines of the described fields
// (client/src/fields/, items "fields.TABLE.NAME") go to a page of their
// own, "client_fields", which the forms read when they first need it
// (kit/descriptors.js), so the sign-in and the first screen do not carry
// them.  The client reads a page in the session's language from
// /rest/system/translation/{lang}/PAGE, so an edited text shows at once,
// and the server falls back to English where a language lacks an item.
// Both languages must be complete: a missing, empty or unknown language
// stops the build.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, sep } from "node:path";

import { fieldsPage, page, pageOf } from "../src/kit/texts.js";

export { fieldsPage, page };
export const languages = ["en", "de"];
const ending = ".texts.json";

// The dictionary source files below `dir`, relative to it, sorted.
export function textFiles(dir, under = "") {
  const found = [];
  for (const name of readdirSync(join(dir, under)).sort()) {
    const path = join(under, name);
    if (statSync(join(dir, path)).isDirectory()) found.push(...textFiles(dir, path));
    else if (name.endsWith(ending)) found.push(path);
  }
  return found;
}

// The item prefix of a source file: "kit/list.texts.json" gives "kit.list".
export function prefixOf(file) {
  return file.slice(0, -ending.length).split(sep).join(".").split("/").join(".");
}

// Checks one source file's parsed content; the items as
// { item, en, de } with their full names.  Throws on any fault.
export function itemsOf(prefix, content, where = prefix) {
  if (typeof content !== "object" || content === null || Array.isArray(content))
    throw new Error(`${where}: not an object of items`);
  const items = [];
  for (const [key, texts] of Object.entries(content)) {
    if (!/^[a-z0-9_]+$/.test(key)) throw new Error(`${where}: item "${key}" is not lower case letters, digits and "_"`);
    if (typeof texts !== "object" || texts === null) throw new Error(`${where}: item "${key}" has no texts`);
    for (const lang of Object.keys(texts))
      if (!languages.includes(lang)) throw new Error(`${where}: item "${key}" has the unknown language "${lang}"`);
    for (const lang of languages)
      if (typeof texts[lang] !== "string" || texts[lang].trim() === "")
        throw new Error(`${where}: item "${key}" lacks its ${lang === "en" ? "English" : "German"} text`);
    items.push({ item: prefix + "." + key, en: texts.en, de: texts.de });
  }
  return items;
}

// Every item of the client's source files below `dir`.
export function collectTexts(dir) {
  const items = [];
  for (const file of textFiles(dir)) {
    const where = relative(process.cwd(), join(dir, file));
    let content;
    try {
      content = JSON.parse(readFileSync(join(dir, file), "utf8"));
    } catch (error) {
      throw new Error(`${where}: ${error.message}`);
    }
    items.push(...itemsOf(prefixOf(file), content, where));
  }
  return items;
}

// The dictionary (language -> page -> item -> text) with the client's
// items added under their pages; throws when the dictionary already has
// one of those pages.
export function mergeTexts(dictionary, items) {
  const merged = structuredClone(dictionary);
  for (const lang of languages) {
    merged[lang] ??= {};
    for (const p of [page, fieldsPage]) {
      if (merged[lang][p]) throw new Error(`dict.json already has a page "${p}" in "${lang}"`);
      merged[lang][p] = {};
    }
  }
  for (const entry of items) for (const lang of languages) merged[lang][pageOf(entry.item)][entry.item] = entry[lang];
  return merged;
}

// The dictionary's text in the layout the server writes ("dict.json"):
// keys in ascending byte order at each level, one item a line.
export function dictionaryText(dictionary) {
  const sorted = (object) => Object.keys(object).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  const j = (text) => JSON.stringify(text);
  const languagesText = sorted(dictionary).map((lang) => {
    const pages = sorted(dictionary[lang]).map((p) => {
      const entries = sorted(dictionary[lang][p]).map((item) => `\n  ${j(item)}:${j(dictionary[lang][p][item])}`);
      return `\n ${j(p)}:{${entries.join(",")}\n }`;
    });
    return `\n${j(lang)}:{${pages.join(",")}\n}`;
  });
  return `{${languagesText.join(",")}}`;
}
