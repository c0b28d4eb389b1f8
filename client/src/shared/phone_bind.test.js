import assert from "node:assert/strict";
import { test } from "node:test";
import { macOf } from "./phone_bind.js";

test("typed MAC addresses as the server stores them", () => {
  for (const [typed, stored] of [
    ["001565aabbcc", "001565AABBCC"],
    [" 00:15:65:AA:BB:CC ", "001565AABBCC"],
    ["00-15-65-aa-bb-cc", "001565AABBCC"],
    ["0015.65aa.bbcc", "001565AABBCC"],
    ["001565AABBC", ""],
    ["001565AABBCCD", ""],
    ["00156GAABBCC", ""],
    ["", ""],
    [undefined, ""],
  ]) assert.equal(macOf(typed), stored, String(typed));
});
