import assert from "node:assert/strict";
import { test } from "node:test";
import { typedNumbers } from "./outbound_list.js";

test("typed outbound numbers are split at lines, blanks and commas, each once", () => {
  assert.deepEqual(typedNumbers("+4930111\n  +4930222, +4930111;0301234 "), ["+4930111", "+4930222", "0301234"]);
  assert.deepEqual(typedNumbers(" \n "), []);
});
