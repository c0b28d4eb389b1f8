import assert from "node:assert/strict";
import { test } from "node:test";
import { notesBody, recordingColumns } from "./recordings.js";

test("notes go as a JSON string, quotes and lines kept", () => {
  assert.equal(notesBody('said "later"\nagain'), '"said \\"later\\"\\nagain"');
  assert.equal(notesBody(undefined), '""');
});

test("a recording's columns show its start, parties and length; the system's also its domain", () => {
  const tr = (key) => key;
  const row = { file: 7, from: '"Ada" <sip:110@pbx.test>', to: "<sip:111@pbx.test>", time: "0", duration: 12, domain: "b.test" };
  const columns = recordingColumns({ url: "/rest/system/recs", withDomain: true, onNotes: () => {}, tr });
  assert.deepEqual(columns.map((c) => c.key), ["time", "domain", "caller", "called", "agent", "group", "duration", "notes", "play"]);
  const value = (key) => columns.find((c) => c.key === key).value(row);
  assert.equal(value("caller"), "Ada (110)");
  assert.equal(value("called"), "111");
  assert.equal(value("duration"), 12);
  assert.equal(recordingColumns({ url: "/u", onNotes: () => {}, tr }).some((c) => c.key === "domain"), false);
});
