// The language of the texts: the web languages the server offers
// (/rest/system/localization/{lang}: "web", each code with its name),
// chosen before login in the browser (kept in its storage), after login
// the session's ("lang", set by POST "lang").  A first visit takes the
// browser's preferred language when it is offered.
import { language } from "../kit/state.js";
import { get, path } from "../kit/server.js";
import { itemsOfAnswer, page, texts } from "../kit/texts.js";

export const storageKey = "calvorn.language";

// The offered languages as [{ code, name }] from the localization answer.
export function offeredLanguages(answer) {
  return (answer?.web ?? []).flatMap((entry) => Object.entries(entry).map(([code, name]) => ({ code, name: name || code })));
}

// The language to use: the stored choice, else the browser's first
// preference (or its main language: "de-AT" gives "de") that is offered,
// else the fallback; always one of the offered ones when any is.
export function preferredLanguage(offered, stored, browserLanguages, fallback) {
  const codes = offered.map((l) => l.code);
  const take = (code) => (code && codes.includes(code) ? code : "");
  if (take(stored)) return stored;
  for (const wanted of browserLanguages ?? []) {
    const code = take(wanted) || take(String(wanted).split("-")[0]);
    if (code) return code;
  }
  return take(fallback) || codes[0] || fallback || "en";
}

export async function loadLanguages(lang) {
  return offeredLanguages(await get(path`/rest/system/localization/${lang}`));
}

// Reads the texts of `lang` and makes it the page's language.
export async function useLanguage(lang) {
  texts.value = itemsOfAnswer(await get(path`/rest/system/translation/${lang}/${page}`));
  language.value = lang;
  document.documentElement.lang = lang;
}

export function storedLanguage() {
  try {
    return localStorage.getItem(storageKey) ?? "";
  } catch {
    return "";
  }
}

export function storeLanguage(lang) {
  try {
    localStorage.setItem(storageKey, lang);
  } catch {
    // a browser without storage asks again next time
  }
}
