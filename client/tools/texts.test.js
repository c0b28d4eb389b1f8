import assert from "node:assert/strict";
import { test } from "node:test";
import { collectTexts, dictionaryText, itemsOf, mergeTexts, prefixOf } from "./texts.mjs";

test("items are named after their file and need both languages", () => {
  assert.equal(prefixOf("kit/list.texts.json"), "kit.list");
  assert.deepEqual(itemsOf("kit.list", { search: { en: "Search", de: "Suchen" } }), [{ item: "kit.list.search", en: "Search", de: "Suchen" }]);
  const faults = [
    [{ a: { en: "A" } }, /lacks its German text/],
    [{ a: { de: "A" } }, /lacks its English text/],
    [{ a: { en: "A", de: " " } }, /lacks its German text/],
    [{ a: { en: "A", de: "B", fr: "C" } }, /unknown language "fr"/],
    [{ "A-b": { en: "A", de: "B" } }, /is not lower case/],
    [[], /not an object/],
  ];
  for (const [content, message] of faults) assert.throws(() => itemsOf("p", content), message);
});

test("the merged dictionary keeps the server's layout, the fields' texts on a page of their own, and refuses a page of those names", () => {
  const merged = mergeTexts({ en: { g: { b: "B", a: "A" } } }, [{ item: "kit.x", en: "X", de: "Y" }, { item: "fields.t.c", en: "C", de: "K" }]);
  assert.equal(dictionaryText(merged), '{\n"de":{\n "client":{\n  "kit.x":"Y"\n },\n "client_fields":{\n  "fields.t.c":"K"\n }\n},' +
    '\n"en":{\n "client":{\n  "kit.x":"X"\n },\n "client_fields":{\n  "fields.t.c":"C"\n },\n "g":{\n  "a":"A",\n  "b":"B"\n }\n}}');
  assert.throws(() => mergeTexts({ en: { client: {} } }, []), /already has a page "client"/);
  assert.throws(() => mergeTexts({ de: { client_fields: {} } }, []), /already has a page "client_fields"/);
});

test("every text file of the client is complete in English and German", () => {
  const items = collectTexts(new URL("../src/", import.meta.url).pathname);
  assert.ok(items.length > 20);
  assert.equal(new Set(items.map((i) => i.item)).size, items.length);
});

// A count of things has its form for one ("{n} entries" and "{n} entry",
// kit/texts.js); a service flag, a trunk and a domain have one German name
// each.
test("every counted text has its form of one, and the client has one German word for a service flag, a trunk and a domain", () => {
  const items = collectTexts(new URL("../src/", import.meta.url).pathname);
  const names = new Set(items.map((i) => i.item));
  const counted = items.filter((i) => !i.item.endsWith("_one") && /\{n\} [A-Za-z-]+s\b/.test(i.en) && !/\{n\} s\b/.test(i.en));
  assert.deepEqual(counted.filter((i) => !names.has(i.item + "_one")).map((i) => `${i.item}: ${i.en}`), []);
  assert.deepEqual(items.filter((i) => /Dienstkennzeichen/.test(i.de)).map((i) => i.item), []);
  assert.deepEqual(items.filter((i) => /\bTrunks?\b/.test(i.de)).map((i) => i.item), [], "a trunk is an Amtsleitung in German");
  assert.deepEqual(items.filter((i) => /Domain/.test(i.de)).map((i) => `${i.item}: ${i.de}`), [], "a domain is a Domäne in German");
});
