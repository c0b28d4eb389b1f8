import assert from "node:assert/strict";
import { test } from "node:test";
import { editorError, joined, parentOf } from "./file_editor.js";
import { ServerError } from "../kit/server.js";

test("paths within the working directory and the refusal of one outside", () => {
  assert.equal(joined("", "notes.txt"), "notes.txt");
  assert.equal(joined("dump", "a.txt"), "dump/a.txt");
  assert.equal(parentOf("a/b/c"), "a/b");
  assert.equal(parentOf("a"), "");
  assert.equal(editorError(new ServerError("refused", 403)), "[system.file_editor.outside]");
});
