import assert from "node:assert/strict";
import { test } from "node:test";
import { previewBook, previewText } from "./book_import.js";

const personal = ["first", "last", "number", "speed", "cmc"];

test("records with a name and a number are imported, the others named by line", () => {
  const text = 'Dora,Diaz,+1 (555) 010-7788,*12,\n,Only Last,5550001\nNo,Number,\n\n"Quoted, Name",,5550002,,42\n';
  const { entries, skipped, speedless } = previewBook(text, personal);
  assert.deepEqual(entries.map((e) => [e.line, e.first, e.last, e.number, e.speed, e.cmc]), [
    [1, "Dora", "Diaz", "+1 (555) 010-7788", "*12", ""],
    [2, "", "Only Last", "5550001", "", ""],
    [5, "Quoted, Name", "", "5550002", "", "42"],
  ]);
  assert.deepEqual(skipped, [3]);
  assert.deepEqual(speedless, []);
});

test("a speed-dial code without its leading * is named: the server does not take it", () => {
  const shared = [...personal, "mobile", "fax"];
  const preview = previewBook("Ann;Berg;+1 555 010 1000;5;;+1 555 010 1001\nBo;Lind;555 010 1002;*6\n", shared);
  assert.deepEqual(preview.entries.map((e) => [e.speed, e.mobile]), [["5", "+1 555 010 1001"], ["*6", ""]]);
  assert.deepEqual(preview.speedless, [{ line: 1, speed: "5" }]);
  const tr = (key, v = {}) => `${key}:${Object.values(v).join(",")}`;
  assert.equal(previewText(preview, tr), "preview:2 speedless:1,5");
});
