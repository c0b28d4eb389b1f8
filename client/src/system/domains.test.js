import assert from "node:assert/strict";
import { test } from "node:test";
import { createdKey, typedNames } from "./domain_properties.js";
import { domainRows } from "./domains.js";

test("a domain's row joins its names with its counts", () => {
  const domains = { 3: { name: "pbx.test", display: "PBX", alias: ["pbx.test", "alt.test"], country: "1", area: "978" },
    7: { name: "b.test", alias: ["b.test"] } };
  const info = [{ id: 3, extensions: 4, accounts: 9, registrations: 50, pcap: true }, { id: 7, registrations: -1 }];
  assert.deepEqual(domainRows(domains, info), [
    { id: "3", name: "pbx.test", others: "alt.test", display: "PBX", country: "1", area: "978", extensions: 4, accounts: 9,
      registered: 50, capture: true },
    { id: "7", name: "b.test", others: "", display: "", country: "", area: "", extensions: 0, accounts: 0, registered: "",
      capture: false },
  ]);
  assert.deepEqual(domainRows(null, null), []);
});

test("names one per line, and the creation's answers", () => {
  assert.deepEqual(typedNames(" a.test \r\n\n b.test\n"), ["a.test", "b.test"]);
  const cases = [["ok", "created"], ["exists", "exists"], ["name", "bad_name"], ["empty", "no_name"], ["other", "not_created"]];
  for (const [answer, key] of cases) assert.equal(createdKey(answer), key);
});
