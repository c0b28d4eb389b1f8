import assert from "node:assert/strict";
import { test } from "node:test";
import { holdingsText } from "./domains_restore.js";

test("what a domain holds that a restore adds again, in words", () => {
  const tr = (key, v = {}) => `${key}(${Object.values(v).join(",")})`;
  assert.equal(holdingsText([{ kind: "trunks", names: ["Carrier", "Out"] }, { kind: "dial_plans", names: ["Default"] }, { kind: "book", n: 3 }], tr),
    "held_trunks(Carrier, Out); held_dial_plans(Default); held_book(3)");
  assert.equal(holdingsText([], tr), "");
});
