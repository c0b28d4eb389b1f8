import assert from "node:assert/strict";
import { test } from "node:test";
import { audioFilesOf, musicSourcesOf, wholeName } from "./domain_lists.js";
import { choicesOf } from "./fields.js";

const shown = (entries, stored) => choicesOf(entries, stored, "not set", (id) => `gone ${id}`).map((c) => [c.value, c.label]);

test("a music-on-hold field offers not set and the sources of the answer by id, and keeps a stored id that is gone", () => {
  const sources = musicSourcesOf({ maxsize: 100, 3: { name: "Jazz", domain: "1" }, 1: { name: "Default", domain: "" } });
  assert.deepEqual(shown(sources, "3"), [["", "not set"], ["1", "Default"], ["3", "Jazz"]]);
  assert.deepEqual(shown(sources, "8").at(-1), ["8", "gone 8"]);
  assert.deepEqual(musicSourcesOf(null), []);
});

test("an audio-file field offers the files by description, else by name, by id", () => {
  const files = audioFilesOf([{ id: 4, name: "recordings/chime.wav", description: "Chime" }, { id: 9, name: "bell.wav", description: "" }]);
  assert.deepEqual(shown(files, "4"), [["", "not set"], ["4", "Chime"], ["9", "bell.wav"]]);
  assert.deepEqual(audioFilesOf("nonsense"), []);
});

test("an account's whole name is the list's, and none for an extension without names", () => {
  const cases = [
    [{ name: "101", usertype: "extensions", displayname: "Alice Archer" }, "Alice Archer"],
    [{ name: "101", usertype: "extensions", displayname: "101" }, ""],
    [{ name: "101", usertype: "extensions", displayname: "Alice Archer", first_name: "Alice", display_name: "Archer" }, "Alice Archer"],
    [{ name: "101", usertype: "extensions", displayname: "101", first_name: "", display_name: "" }, ""],
    [{ name: "700", usertype: "acds", displayname: "Support" }, "Support"],
    [undefined, ""],
  ];
  for (const [row, want] of cases) assert.equal(wholeName(row), want, JSON.stringify(row));
});
