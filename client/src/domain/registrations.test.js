import assert from "node:assert/strict";
import { test } from "node:test";
import { forText, leftText, splitRegistrations } from "./registrations.js";

const tr = (key, v = {}) => `${key}:${Object.values(v).join(",")}`;

test("bindings and wake-up registrations go to their own lists", () => {
  const { bindings, wakeups } = splitRegistrations([
    { id: "5", user: "110", ua: "baresip", duration: 590, total: 10, contact: "<sip:110@127.0.0.1:5070>", adr: "udp:127.0.0.1:5070" },
    { id: "5", user: "110", ua: "baresip", duration: -3, total: 700, contact: "<sip:110@127.0.0.1:5072>", adr: "" },
    { id: "9", event: "wakeup", user: "111", contact: "tok", ua: "app", token: "tok" },
  ]);
  assert.equal(bindings.length, 2);
  assert.notEqual(bindings[0].key, bindings[1].key);
  assert.deepEqual(wakeups.map((w) => w.key), ["9"]);
  assert.deepEqual(splitRegistrations(null), { bindings: [], wakeups: [] });
});

test("seconds left and registered time read as people read them; past due is marked", () => {
  assert.equal(leftText(590, tr), "9:50");
  assert.equal(leftText(-3, tr), "past_due:0:03");
  assert.equal(leftText(0, tr), "never:", "the server's 0 is a contact that never expires");
  const span = (s) => `span:${s}`;
  assert.equal(forText({ duration: 590, total: 125 }, span), "span:125");
  assert.equal(forText({ duration: 0, total: 0 }, span), "", "a contact that never expires was never registered by a phone");
});
