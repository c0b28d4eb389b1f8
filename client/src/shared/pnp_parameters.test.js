import assert from "node:assert/strict";
import { test } from "node:test";
import { byVendor } from "./pnp_parameters.js";

test("parameters are grouped by vendor in the list's order", () => {
  const list = [{ name: "a", vendor: "Yealink" }, { name: "b", vendor: "" }, { name: "c", vendor: "Yealink" }];
  assert.deepEqual(byVendor(list).map((g) => [g.vendor, g.items.map((p) => p.name)]), [["Yealink", ["a", "c"]], ["", ["b"]]]);
  assert.deepEqual(byVendor(undefined), []);
});
