import assert from "node:assert/strict";
import { test } from "node:test";
import { addressesProblem, deletion, prefixProblem } from "./access_list.js";

test("addresses and prefixes are checked before anything is sent", () => {
  assert.equal(addressesProblem("192.0.2.0 10.0.0.1"), "");
  assert.equal(addressesProblem("192.0.2.0 300.1.1.1"), "system.access_list.not_address");
  assert.equal(addressesProblem("  "), "kit.form.required");
  assert.equal(prefixProblem("33", "10.0.0.0"), "system.access_list.prefix_too_long");
  assert.equal(prefixProblem("64", "2001:db8::"), "");
});

test("a manual entry goes by id, an automatic one by its address, port, mask and list", () => {
  assert.deepEqual(deletion({ type: "manual", id: 4, adr: "x" }), { id: 4 });
  assert.deepEqual(deletion({ type: "udp", adr: "192.0.2.9", port: 5060, mask: 32 }), { adr: "192.0.2.9", port: 5060, mask: 32, type: "udp" });
});
