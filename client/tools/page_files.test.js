import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { pageFiles, withPageFiles } from "./page_files.mjs";

test("the text files at the top of the folder, sorted, without the dictionary and folders", () => {
  const web = mkdtempSync(join(tmpdir(), "page-files-"));
  try {
    for (const name of ["pnp.xml", "email_cdr.htm", "dict.json", "logo.png", "notes.txt", ".hidden.txt"]) writeFileSync(join(web, name), "x");
    mkdirSync(join(web, "css.htm"));
    assert.deepEqual(pageFiles(web), ["email_cdr.htm", "notes.txt", "pnp.xml"]);
  } finally {
    rmSync(web, { recursive: true, force: true });
  }
});

test("the list joins the descriptors", () => {
  assert.deepEqual(JSON.parse(withPageFiles('{"settings":[]}', ["a.htm"])), { settings: [], page_files: ["a.htm"] });
});
