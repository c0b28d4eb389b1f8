// The client's texts: dictionary entries of the page "client" (see
// client/tools/texts.mjs), which the shell reads in the session's
// language from /rest/system/translation/{lang}/client (English where the
// language lacks an item) into `texts`; the fields' labels and help lines
// ("fields.TABLE.NAME") are on the page "client_fields", which the forms
// add when they first need it (kit/descriptors.js loadFieldTexts).  A
// module asks for its own items by its prefix:
//
//   const t = textsOf("kit.list");
//   t("search")                    // the item "kit.list.search"
//   t("count", { n: 3 })           // "{n} rows" becomes "3 rows"
//   t("count", { n: 1 })           // the item "kit.list.count_one", "{n} row"
//
// A text that counts has a parameter `n` and its plural forms as items of
// their own, named by the plural rules of the language (Intl.PluralRules):
// "NAME" the general form, "NAME_one" the form for one (English and German
// have no other), used where the dictionary has it.  A text of two counts
// is made of two counted texts.
//
// An item that the dictionary lacks shows as its name in brackets, so a
// missing text is seen at once and the German-run check finds it.
import { signal } from "@preact/signals";
import { language } from "./state.js";

export const page = "client";
export const fieldsPage = "client_fields";

// The page of an item.
export const pageOf = (item) => (item.startsWith("fields.") ? fieldsPage : page);
export const texts = signal({});

export function fill(text, params) {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (Object.hasOwn(params, name) ? String(params[name]) : whole));
}

const rules = new Map();

// The item of the plural form that `params.n` takes in the language.
export function countedItem(item, params, lang = language.value) {
  if (!params || !Object.hasOwn(params, "n")) return item;
  const n = Number(params.n);
  if (!Number.isFinite(n)) return item;
  if (!rules.has(lang)) rules.set(lang, new Intl.PluralRules(lang));
  const form = rules.get(lang).select(n);
  return form === "other" ? item : `${item}_${form}`;
}

export function text(item, params) {
  const found = texts.value[countedItem(item, params)] ?? texts.value[item];
  return found === undefined ? `[${item}]` : fill(found, params);
}

export function textsOf(prefix) {
  return (key, params) => text(prefix + "." + key, params);
}

// The texts of a page's answer, by item (without the "PAGE#" prefix).
export function itemsOfAnswer(answer, of = page) {
  const items = {};
  for (const [name, value] of Object.entries(answer ?? {}))
    if (name.startsWith(of + "#") && typeof value === "string") items[name.slice(of.length + 1)] = value;
  return items;
}
