import assert from "node:assert/strict";
import { test } from "node:test";
import { entryBody, entryColumns, entryValues } from "./address_book.js";

test("an entry's editor shows the typed numbers and writes dnc as a truth value", () => {
  const values = entryValues({ first: "Ann", name: "Berg", number: "+15550101000", display_number: "+1 555 010 1000", dnc: "true" });
  assert.equal(values.number, "+1 555 010 1000");
  assert.equal(values.dnc, "true");
  assert.equal(values.fax, "");
  assert.deepEqual(Object.keys(values), entryColumns);
  assert.deepEqual(entryBody({ dnc: "false", type: "black" }), { dnc: false, type: "black" });
  assert.deepEqual(entryBody({ dnc: "true" }), { dnc: true });
  assert.deepEqual(entryBody({ first: "Bo" }), { first: "Bo" });
});
