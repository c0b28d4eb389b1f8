import assert from "node:assert/strict";
import { test } from "node:test";
import { browserLanguage, handedMs, handOnTexts, languageAfterSignIn, offeredLanguages, preferredLanguage, takeHandedTexts } from "./language.js";

test("the offered languages and the one a visitor gets", () => {
  const offered = offeredLanguages({ web: [{ en: "English" }, { de: "Deutsch" }], ivr: [] });
  assert.deepEqual(offered, [{ code: "en", name: "English" }, { code: "de", name: "Deutsch" }]);
  const cases = [
    ["de", ["en-US"], "en", "de", "a stored choice wins"],
    ["", ["de-AT", "en"], "en", "de", "a first visit takes the browser's main language"],
    ["", ["fr", "en-GB"], "de", "en", "the first offered preference"],
    ["", ["fr"], "de", "de", "else the session's language"],
    ["xx", [], "fr", "en", "never a language that is not offered"],
  ];
  for (const [stored, browser, fallback, wanted, why] of cases) assert.equal(preferredLanguage(offered, stored, browser, fallback), wanted, why);
  assert.equal(preferredLanguage([], "", [], "de"), "de");
});

test("after the sign-in the session takes the browser's language only where the account has none", () => {
  const offered = [{ code: "en" }, { code: "de" }];
  assert.equal(browserLanguage(offered, ["fr", "de-CH"]), "de");
  assert.equal(browserLanguage(offered, ["fr"]), "");
  const cases = [
    ["de", "", "en", "en", "de", "a choice made here wins"],
    ["", "de", "en", "en", "de", "a German browser, an account of the domain's language"],
    ["", "en", "de", "en", "", "an account of its own language keeps it"],
    ["", "de", "de", "en", "", "nothing to change"],
    ["", "", "en", "en", "", "no preference offered"],
  ];
  for (const [chosen, preferred, sessionLang, domainLang, wanted, why] of cases)
    assert.equal(languageAfterSignIn(chosen, preferred, sessionLang, domainLang), wanted, why);
});

test("the sign-in's texts are handed on once, for their language and not long", () => {
  const kept = new Map();
  const storage = { getItem: (k) => kept.get(k) ?? null, setItem: (k, v) => kept.set(k, v), removeItem: (k) => kept.delete(k) };
  handOnTexts("de", { a: "A" }, storage, 1000);
  assert.equal(takeHandedTexts("en", storage, 2000), null, "another language reads anew");
  handOnTexts("de", { a: "A" }, storage, 1000);
  assert.deepEqual(takeHandedTexts("de", storage, 2000), { a: "A" });
  assert.equal(takeHandedTexts("de", storage, 2000), null, "taken once");
  handOnTexts("de", { a: "A" }, storage, 1000);
  assert.equal(takeHandedTexts("de", storage, 1000 + handedMs), null, "too old");
  assert.equal(takeHandedTexts("de", undefined, 0), null, "no storage");
});
