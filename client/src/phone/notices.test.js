import assert from "node:assert/strict";
import { test } from "node:test";
import { ringNotices } from "./notices.js";

// Notifications that keep what they said and whether they were closed.
function notices(permission = "granted") {
  const made = [];
  class Notice {
    static permission = permission;
    constructor(title, options) {
      this.title = title;
      this.tag = options.tag;
      this.closed = false;
      made.push(this);
    }
    close() { this.closed = true; }
  }
  return { Notice, made };
}

const text = (call) => `call from ${call.number}`;

test("a call ringing before any click is announced until it stops ringing", () => {
  const { Notice, made } = notices();
  const notify = ringNotices({ text, Notice, activation: { hasBeenActive: false } });
  notify([{ id: "a", state: "ringing", number: "111" }]);
  notify([{ id: "a", state: "ringing", number: "111" }]);
  assert.deepEqual(made.map((n) => [n.title, n.tag, n.closed]), [["call from 111", "a", false]], "one notice a call");
  notify([{ id: "a", state: "talking", number: "111" }]);
  assert.equal(made[0].closed, true);
});

test("no notice after a click, without the right, or for a call that does not ring", () => {
  for (const [permission, active, state] of [["granted", true, "ringing"], ["denied", false, "ringing"],
    ["default", false, "ringing"], ["granted", false, "calling"]]) {
    const { Notice, made } = notices(permission);
    ringNotices({ text, Notice, activation: { hasBeenActive: active } })([{ id: "a", state, number: "1" }]);
    assert.equal(made.length, 0, `${permission} ${active} ${state}`);
  }
});
