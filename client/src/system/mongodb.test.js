import assert from "node:assert/strict";
import { test } from "node:test";
import { collectionProblem, documentProblem } from "./mongodb.js";

test("a document is a JSON object", () => {
  assert.equal(documentProblem('{"event":"test","n":7}'), "");
  for (const v of ["[1]", "7", "{", '{"a\\u0000":1}']) assert.equal(documentProblem(v), "system.mongodb.not_document", v);
});

test("a collection names its database", () => {
  assert.equal(collectionProblem("pbx.cdr"), "");
  for (const v of ["cdr", ".cdr", "pbx.", "pbx. cdr"]) assert.equal(collectionProblem(v), "system.mongodb.not_collection", v);
});
