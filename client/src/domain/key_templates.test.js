import assert from "node:assert/strict";
import { test } from "node:test";
import { catalogueModels, jsonProblem } from "./key_templates.js";

test("the JSON fields of a template", () => {
  const p = "domain.key_templates.";
  for (const [typed, shape, optional, problem] of [
    ['{"1":{"type":"blf"}}', "object", false, ""], ["", "object", false, p + "json_empty"], ["[]", "object", false, p + "json_object"],
    ["{", "object", false, p + "json_wrong"], ["", "list", true, ""], ['[{"vendor":"Yealink","model":"T46S"}]', "list", true, ""],
    ["{}", "list", true, p + "json_list"],
  ]) assert.equal(jsonProblem(typed, shape, optional), problem, typed);
});

test("the catalogue's models in either shape", () => {
  assert.deepEqual(catalogueModels({ Yealink: ["T46S", "T48S"] }), [{ vendor: "Yealink", model: "T46S" }, { vendor: "Yealink", model: "T48S" }]);
  assert.deepEqual(catalogueModels([{ vendor: "Snom", model: "D785" }, { vendor: "x" }]), [{ vendor: "Snom", model: "D785" }]);
  assert.deepEqual(catalogueModels(null), []);
});
