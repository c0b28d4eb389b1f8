import assert from "node:assert/strict";
import { test } from "node:test";
import { nameProblem } from "./file_copies.js";

test("file names the browser refuses", () => {
  for (const [name, problem] of [["yealink-phone.cfg", ""], ["tones/ring1.wav", ""], ["", "name_empty"], ["/etc/passwd", "name_wrong"],
    ["../pbx.xml", "name_wrong"], ["a/../b", "name_wrong"], ["a\u0001b", "name_wrong"], ["a\nb", "name_wrong"], ["x".repeat(256), "name_wrong"]])
    assert.equal(nameProblem(name), problem, JSON.stringify(name));
});
