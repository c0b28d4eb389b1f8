import assert from "node:assert/strict";
import { test } from "node:test";
import { link, parseRoute } from "./route.js";

test("routes name the entry, its parts and its query, each escaped", () => {
  assert.deepEqual(parseRoute("#/accounts/101%2Falice?tab=aliases&x=a%20b"), { name: "accounts", parts: ["101/alice"], query: { tab: "aliases", x: "a b" } });
  assert.deepEqual(parseRoute(""), { name: "", parts: [], query: {} });
  assert.deepEqual(parseRoute("#/bad/%E0%A4%A"), { name: "bad", parts: ["%E0%A4%A"], query: {} });
  const made = link("accounts", ["a/b", "c d"], { q: "<x>", none: undefined });
  assert.equal(made, "#/accounts/a%2Fb/c%20d?q=%3Cx%3E");
  assert.deepEqual(parseRoute(made), { name: "accounts", parts: ["a/b", "c d"], query: { q: "<x>" } });
});
