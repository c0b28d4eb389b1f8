import assert from "node:assert/strict";
import { test } from "node:test";
import { keyProblem, keysOf, keysText, modelProblem, modelsOf, modelsText, newKey } from "./key_template_keys.js";
import { catalogueModels, defaultsProblem } from "./key_templates.js";

test("the models' default keys are a JSON list or nothing", () => {
  for (const [typed, ok] of [["", true], ['[{"vendor":"Yealink","model":"T46S","buttons":{"buttons":[{"number":"1"}]}}]', true],
    ["{}", false], ["[", false]]) assert.equal(defaultsProblem(typed) === "", ok, typed);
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
