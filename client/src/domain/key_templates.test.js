import assert from "node:assert/strict";
import { test } from "node:test";
import { defaultProblem, defaultsOf, defaultsText, keyProblem, keysOf, keysText, modelProblem, modelsOf, modelsText, newKey,
  valueCell, valueSuggestions } from "./key_template_keys.js";
import { catalogueModels } from "./key_templates.js";

test("the models' default keys are a row per model with its key positions, the rest of each entry kept", () => {
  const stored = '[{"vendor":"Yealink","model":"T46S","note":"x","buttons":{"buttons":[{"number":"1","label":"L"},{"number":"3"}]}}]';
  const rows = defaultsOf(stored);
  assert.deepEqual(rows.map((r) => [r.vendor, r.model, r.numbers]), [["Yealink", "T46S", "1 3"]]);
  assert.deepEqual(JSON.parse(defaultsText([{ ...rows[0], numbers: "3 4" }])),
    [{ vendor: "Yealink", model: "T46S", note: "x", buttons: { buttons: [{ number: "3" }, { number: "4" }] } }]);
  assert.deepEqual(JSON.parse(defaultsText(rows))[0].buttons.buttons[0], { number: "1", label: "L" }, "a key's members kept");
  assert.deepEqual(defaultsOf(""), []);
  assert.equal(defaultsOf("{}"), null, "no form the server reads");
  assert.equal(defaultProblem({ vendor: "Yealink", model: "T46S", numbers: "1 2" }), "");
  assert.equal(defaultProblem({ vendor: "Yealink", model: "T46S", numbers: "1,2" }), "domain.key_templates.positions_wrong");
  assert.equal(defaultProblem({ vendor: "", model: "T46S", numbers: "" }), "domain.key_templates.vendor_missing");
  assert.equal(defaultProblem({ vendor: "Yealink", model: "", numbers: "" }), "domain.key_templates.model_missing");
});

test("a key's value offers the domain's accounts of the kind its type names", () => {
  const accounts = [{ name: "101", usertype: "extensions", displayname: "Ann" }, { name: "700", usertype: "orbits" },
    { name: "80", usertype: "srvflags", displayname: "Night" }];
  assert.deepEqual(valueSuggestions("park", accounts).map((s) => s.value), ["700"]);
  assert.deepEqual(valueSuggestions("extension", accounts), [{ value: "101", label: "Ann", data: true }]);
  assert.deepEqual(valueSuggestions("flag", accounts).map((s) => s.value), ["80"]);
  assert.equal(valueSuggestions("speed", accounts).length, 3);
  assert.deepEqual(valueSuggestions("hold", accounts), []);
});

test("a key's value is picked by its type: a line, an account of the kind, a number to dial", () => {
  const accounts = [{ name: "101", usertype: "extensions" }, { name: "700", usertype: "orbits" }];
  const words = { none: "none", line: (n) => `line ${n}` };
  const line = valueCell({ type: "private", identity: "" }, accounts, words);
  assert.deepEqual([line.key, line.kind, line.choices.map((c) => c.value)], ["identity", "choice", ["", "2", "3", "4"]]);
  assert.equal(line.choices[0].label, "line 1");
  assert.deepEqual(valueCell({ type: "private", identity: "7" }, accounts, words).choices.at(-1), { value: "7", label: "7", data: true },
    "a stored line kept");
  const park = valueCell({ type: "park", parameter: "" }, accounts, words);
  assert.deepEqual([park.key, park.kind, park.choices.map((c) => c.value)], [undefined, "choice", ["", "700"]]);
  assert.deepEqual(valueCell({ type: "extension", parameter: "999" }, accounts, words).choices.map((c) => c.value), ["", "101", "999"]);
  const speed = valueCell({ type: "speed", parameter: "" }, accounts, words);
  assert.deepEqual([speed.kind, speed.suggestions.map((s) => s.value)], ["text", ["101", "700"]]);
  assert.deepEqual(valueCell({ type: "url", parameter: "" }, accounts, words), { kind: "text", suggestions: undefined });
  const key = { number: "1", type: "speed", parameter: "+49 30 1234" };
  assert.equal(keyProblem(key, [key]), "");
  assert.equal(keyProblem({ ...key, parameter: "{cell}" }, [key]), "");
  assert.equal(keyProblem({ ...key, parameter: "<101>" }, [key]), "kit.form.not_phone_number");
});

test("the stored key list is read as its keys and written back with every member a string, in order", () => {
  const stored = JSON.stringify({ buttons: [{ number: "1", type: "extension", parameter: "101", label: "Alice", identity: "2", mode: "0" },
    { number: "2", type: "speed", parameter: "+4930123", pickup: "**", identity: 2 }] });
  const keys = keysOf(stored);
  assert.deepEqual(keys.map((k) => [k.number, k.type, k.parameter, k.pickup, k.label, k.identity, k.mode]),
    [["1", "extension", "101", "", "Alice", "2", "0"], ["2", "speed", "+4930123", "**", "", "", ""]]);
  assert.deepEqual(JSON.parse(keysText(keys)), { buttons: [
    { number: "1", type: "extension", parameter: "101", pickup: "", label: "Alice", identity: "2", mode: "0" },
    { number: "2", type: "speed", parameter: "+4930123", pickup: "**", label: "", identity: "", mode: "" }] });
  assert.equal(keysText(keysOf(keysText(keys))), keysText(keys), "written and read again it is the same");
  assert.deepEqual(JSON.parse(keysText([{ ...keys[0], key: "row-7" }])).buttons[0].key, undefined, "the grid's own key is not stored");
});

test("an older list keyed by position is read; a text of no such form is none", () => {
  assert.deepEqual(keysOf('{"1":{"type":"blf","parameter":"101"}}').map((k) => [k.number, k.type, k.parameter]), [["1", "blf", "101"]]);
  assert.deepEqual(keysOf(""), []);
  assert.deepEqual(keysOf('{"buttons":[]}'), []);
  for (const text of ["[1]", "{", '"keys"', '{"1":"speed"}']) assert.equal(keysOf(text), null, text);
});

test("a key needs its position, once, and its type; a new key comes after the highest position", () => {
  const rows = [{ number: "1", type: "speed" }, { number: "3", type: "" }, { number: "1", type: "dnd" }, { number: " ", type: "dnd" }];
  assert.deepEqual(rows.map((r) => keyProblem(r, rows)), ["domain.key_templates.position_twice", "domain.key_templates.type_missing",
    "domain.key_templates.position_twice", "domain.key_templates.position_missing"]);
  assert.deepEqual([newKey(rows).number, newKey(rows).type], ["4", "speed"]);
  assert.equal(newKey([]).number, "1");
});

test("the models are vendor and model pairs, both given", () => {
  assert.deepEqual(modelsOf('[{"vendor":"Yealink","model":"T46S"},{"vendor":"Snom"}]'), [{ vendor: "Yealink", model: "T46S" }, { vendor: "Snom", model: "" }]);
  assert.deepEqual(modelsOf(""), []);
  assert.equal(modelsOf("{}"), null);
  assert.equal(modelsText([{ vendor: " Yealink ", model: "T46S", key: "row-1" }]), '[{"vendor":"Yealink","model":"T46S"}]');
  assert.equal(modelProblem({ vendor: "Snom", model: "" }), "domain.key_templates.model_missing");
});

test("the catalogue's models in either shape", () => {
  assert.deepEqual(catalogueModels({ Yealink: ["T46S", "T48S"] }), [{ vendor: "Yealink", model: "T46S" }, { vendor: "Yealink", model: "T48S" }]);
  assert.deepEqual(catalogueModels([{ vendor: "Snom", model: "D785" }, { vendor: "x" }]), [{ vendor: "Snom", model: "D785" }]);
  assert.deepEqual(catalogueModels(null), []);
});
