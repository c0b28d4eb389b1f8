import assert from "node:assert/strict";
import { test } from "node:test";
import { keys, sourceFields } from "./music_on_hold.js";

test("the editor has a field pair per key, acts as the columns act0-actp and key0-keyp", () => {
  const { source, keyFields } = sourceFields({ type: "url", acts: "weird" });
  assert.deepEqual(keyFields.map((f) => f.name).filter((n) => n.startsWith("act")), keys.map((k) => "act" + k));
  assert.equal(keys.length, 12);
  assert.ok(source.find((f) => f.name === "type").choices.some((c) => c.value === "url"), "a stored type stays a choice");
  assert.ok(keyFields.find((f) => f.name === "acts").choices.some((c) => c.value === "weird"));
});
