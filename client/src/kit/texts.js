// The client's texts: dictionary entries of the page "client" (see
// client/tools/texts.mjs), which the shell reads in the session's
// language from /rest/system/translation/{lang}/client (English where the
// language lacks an item) into `texts`.  A module asks for its own items by its prefix:
//
//   const t = textsOf("kit.list");
//   t("search")                    // the item "kit.list.search"
//   t("count", { n: 3 })           // "{n} rows" becomes "3 rows"
//
// An item that the dictionary lacks shows as its name in brackets, so a
// missing text is seen at once and the German-run check finds it.
import { signal } from "@preact/signals";

export const page = "client";
export const texts = signal({});

export function fill(text, params) {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (Object.hasOwn(params, name) ? String(params[name]) : whole));
}

export function text(item, params) {
  const found = texts.value[item];
  return found === undefined ? `[${item}]` : fill(found, params);
}

export function textsOf(prefix) {
  return (key, params) => text(prefix + "." + key, params);
}

// The texts of the page in `lang`, by item (without the "client#" prefix).
export function itemsOfAnswer(answer) {
  const items = {};
  for (const [name, value] of Object.entries(answer ?? {}))
    if (name.startsWith(page + "#") && typeof value === "string") items[name.slice(page.length + 1)] = value;
  return items;
}
