// The language of the texts: the web languages the server offers
// (/rest/system/localization/{lang}: "web", each code with its name),
// chosen before login in the browser (kept in its storage), after login
// the session's ("lang", set by POST "lang").  A first visit takes the
// browser's preferred language when it is offered.
import { fieldTextsOf } from "../kit/descriptors.js";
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
  return take(stored) || browserLanguage(offered, browserLanguages) || take(fallback) || codes[0] || fallback || "en";
}

// The browser's first preferred language that is offered; "" for none.
export function browserLanguage(offered, browserLanguages) {
  const codes = offered.map((l) => l.code);
  for (const wanted of browserLanguages ?? []) {
    const code = [wanted, String(wanted).split("-")[0]].find((c) => codes.includes(c));
    if (code) return code;
  }
  return "";
}

// The language to set in a new session, "" to keep its own: the person's
// choice in this browser; else the browser's preference, but only for a
// session that has no language of its own (it has the domain's, which the
// sign-in page was given), since an account's language is a setting.
export function languageAfterSignIn(chosen, preferred, sessionLang, domainLang) {
  if (chosen) return chosen;
  return preferred && sessionLang === domainLang && preferred !== sessionLang ? preferred : "";
}

export async function loadLanguages(lang) {
  return offeredLanguages(await get(path`/rest/system/localization/${lang}`));
}

// The texts the sign-in read, handed on to the page it leads to, so a
// visit that signs in reads them once: kept in the tab's session storage
// with their language, taken once, and only within `handedMs` of reading.
const handedKey = "calvorn.texts";
export const handedMs = 5 * 60 * 1000;

export function handOnTexts(lang, items, storage = globalThis.sessionStorage, now = Date.now()) {
  try {
    storage?.setItem(handedKey, JSON.stringify({ lang, page, at: now, items }));
  } catch {
    // a browser without storage reads the texts again on the next page
  }
}

export function takeHandedTexts(lang, storage = globalThis.sessionStorage, now = Date.now()) {
  try {
    const handed = JSON.parse(storage?.getItem(handedKey) ?? "null");
    storage?.removeItem(handedKey);
    return handed?.lang === lang && handed.page === page && now - handed.at >= 0 && now - handed.at < handedMs ? handed.items : null;
  } catch {
    return null;
  }
}

// Reads the texts of `lang` (and the fields' texts where a form has read
// them) and makes it the page's language.  With `handOn` (the sign-in)
// the texts read are kept for the next page, which takes them in place of
// a read.
export async function useLanguage(lang, { handOn = false } = {}) {
  const handed = handOn ? null : takeHandedTexts(lang);
  const [items, fields] = await Promise.all([handed ?? get(path`/rest/system/translation/${lang}/${page}`),
    fieldTextsOf(lang)?.catch(() => null)]);
  if (handOn) handOnTexts(lang, items);
  texts.value = { ...itemsOfAnswer(items), ...fields };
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
