import assert from "node:assert/strict";
import { test } from "node:test";
import { link, parseRoute, route, watchRoute } from "./route.js";

test("routes name the entry, its parts and its query, each escaped", () => {
  assert.deepEqual(parseRoute("#/accounts/101%2Falice?tab=aliases&x=a%20b"), { name: "accounts", parts: ["101/alice"], query: { tab: "aliases", x: "a b" } });
  assert.deepEqual(parseRoute(""), { name: "", parts: [], query: {} });
  assert.deepEqual(parseRoute("#/bad/%E0%A4%A"), { name: "bad", parts: ["%E0%A4%A"], query: {} });
  const made = link("accounts", ["a/b", "c d"], { q: "<x>", none: undefined });
  assert.equal(made, "#/accounts/a%2Fb/c%20d?q=%3Cx%3E");
  assert.deepEqual(parseRoute(made), { name: "accounts", parts: ["a/b", "c d"], query: { q: "<x>" } });
});

test("another screen starts at the top of the page, a change within one keeps the place", () => {
  const listeners = {};
  const scrolls = [];
  const win = { location: { hash: "#/accounts" }, scrollTo: (x, y) => scrolls.push([x, y]),
    addEventListener: (name, f) => (listeners[name] = f), removeEventListener: (name) => delete listeners[name] };
  route.value = parseRoute("#/home");
  const stop = watchRoute(win);
  assert.deepEqual(scrolls, [[0, 0]]);
  win.location.hash = "#/accounts/extensions/101";
  listeners.hashchange();
  assert.deepEqual(scrolls, [[0, 0]]);
  assert.deepEqual(route.value.parts, ["extensions", "101"]);
  win.location.hash = "#/trunks";
  listeners.hashchange();
  assert.deepEqual(scrolls, [[0, 0], [0, 0]]);
  stop();
  assert.equal(listeners.hashchange, undefined);
});
