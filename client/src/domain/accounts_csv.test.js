import assert from "node:assert/strict";
import { test } from "node:test";
import { readTable } from "../kit/csv.js";
import { columnUse, extensionCsv, refusedLines } from "./accounts_csv.js";

test("the preview splits the header into used and ignored columns", () => {
  const descriptors = { tables: { users: [{ name: "ani" }], extensions: [{ name: "first_name" }] } };
  assert.deepEqual(columnUse(["type", "alias", "first_name", "shoe_size", "ani"], descriptors),
    { used: ["type", "alias", "first_name", "ani"], ignored: ["shoe_size"] });
});

test("refused lines carry their text by the server's line numbers", () => {
  const text = 'type,alias\nextensions,101\n,102\nextensions,"a\nb"\nextensions,101\n';
  assert.deepEqual(refusedLines(text, [{ line: 3, error: "invalid_user_type" }, { line: 6, error: "user_exists" }]), [
    { line: 3, text: " | 102", reason: "invalid_user_type" },
    { line: 6, text: "extensions | 101", reason: "user_exists" },
  ]);
});

test("the export reads back in the import's columns, without guard or secrets", () => {
  const rows = [{ name: "101", alias: ["101", "alice"], first_name: "=Al", display_name: "Alice, A", dial_plan: "4", password: "x" }];
  const text = extensionCsv(rows);
  const { records } = readTable(text);
  assert.deepEqual(records[0].values,
    { type: "extensions", alias: "101 alice", first_name: "=Al", display_name: "Alice, A", email_address: "" });
  assert.ok(!text.includes("password"));
});
