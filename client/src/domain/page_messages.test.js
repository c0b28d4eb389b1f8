import assert from "node:assert/strict";
import { test } from "node:test";
import { messageId } from "./page_messages.js";

test("a page message's id is read from its file's name", () => {
  assert.equal(messageId({ filename: "recordings/msg42.wav" }), "42");
  assert.equal(messageId({ filename: "recordings/pag7.wav" }), "");
  assert.equal(messageId({}), "");
});
