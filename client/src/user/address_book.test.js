import assert from "node:assert/strict";
import { test } from "node:test";
test("entries are named and numbered as written, marks post the ids once each", async () => {
  const { entryName, entryNumber, formValues, markBody } = await import("./address_book.js");
  assert.equal(entryName({ first: "Dora", name: "Diaz" }), "Dora Diaz");
  assert.equal(entryName({ first: "", name: "", company: "Acme" }), "Acme");
  assert.equal(entryNumber({ number: "+15550107788", display_number: "555 010-7788" }), "555 010-7788");
  assert.equal(formValues({ number: "+1", display_number: "1", mobile: "+2", display_mobile: "" }).mobile, "+2");
  assert.deepEqual(markBody([4, 9], "white_list").list, [{ name: "adrbook", value: "4" }, { name: "adrbook", value: "9" }, { name: "white_list", value: "1" }]);
});
