import assert from "node:assert/strict";
import test from "node:test";
import { offeredActions } from "./call_actions.js";

test("only the dial strings given are offered, in their order", () => {
  const call = { permissions: { barge: "", listen: "*58110", teach: "", pickup: "*87111", connect: "", hangup: false } };
  assert.deepEqual(offeredActions(call), [{ word: "listen", number: "*58110" }, { word: "pickup", number: "*87111" }]);
  assert.deepEqual(offeredActions({}), []);
  assert.deepEqual(offeredActions({ permissions: { barge: 5 } }), [], "a value that is no text is not dialled");
});
