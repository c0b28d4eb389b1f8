// The languages and time zones the server offers
// (/rest/system/localization/{lang}: "web" the web languages, "ivr" the
// audio languages, "tone" the languages of the tones, each a list of
// { code: name }, and "zones", [{ zone: country }], names in the language
// given), read once per view in the page's language.  A failed read gives
// empty lists: the fields that choose from them keep what is stored.
import { path } from "./server.js";
import { readOnce, useRead } from "./read.js";
import { language } from "./state.js";

// The member of the answer for a language field's list.
const lists = { web: "web", audio: "ivr", tones: "tone" };

// [{ value, name }] of a list of { code: name } (the code where the name
// is empty).
export function entriesOf(list) {
  return (Array.isArray(list) ? list : []).flatMap((entry) => Object.entries(entry ?? {})
    .map(([value, name]) => ({ value, name: name ? `${name} (${value})` : value })));
}

// { languages(kind), zones } of the answer.
export function localizationLists(answer) {
  return {
    languages: (kind) => entriesOf(answer?.[lists[kind] ?? "web"]),
    zones: (Array.isArray(answer?.zones) ? answer.zones : []).flatMap((entry) => Object.entries(entry ?? {})
      .map(([value, country]) => ({ value, name: country ? `${value} (${country})` : value }))),
  };
}

export function useLocalization() {
  const lang = language.value;
  const read = useRead(() => readOnce(path`/rest/system/localization/${lang}`).catch(() => null), [lang]);
  return read.data === undefined ? null : localizationLists(read.data);
}
