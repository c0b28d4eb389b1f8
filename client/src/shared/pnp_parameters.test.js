import assert from "node:assert/strict";
import { test } from "node:test";
import { problemOf } from "../kit/fields.js";
import { byVendor, formOf } from "./pnp_parameters.js";

test("parameters are grouped by vendor in the list's order", () => {
  const list = [{ name: "a", vendor: "Yealink" }, { name: "b", vendor: "" }, { name: "c", vendor: "Yealink" }];
  assert.deepEqual(byVendor(list).map((g) => [g.vendor, g.items.map((p) => p.name)]), [["Yealink", ["a", "c"]], ["", ["b"]]]);
  assert.deepEqual(byVendor(undefined), []);
});

test("a parameter's declared form is its field's, judged as the server judges it", () => {
  const contrast = { name: "c", ...formOf({ form: "number", min: "0", max: "15", values: "" }) };
  assert.equal(problemOf(contrast, "abc"), "kit.form.not_number");
  assert.equal(problemOf(contrast, "16"), "kit.form.too_large");
  assert.equal(problemOf(contrast, "9"), "");
  const mode = { name: "m", ...formOf({ form: "choice", values: "day|night" }) };
  assert.deepEqual(mode.choices.map((c) => c.value), ["day", "night"]);
  assert.equal(problemOf(mode, "dusk"), "kit.form.not_choice");
  assert.deepEqual(formOf({ form: "", min: "" }), {});
  assert.deepEqual(formOf({}), {});
});
