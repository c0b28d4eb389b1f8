import assert from "node:assert/strict";
import { test } from "node:test";
import { bson } from "./bson.js";

const hex = (bytes) => Buffer.from(bytes).toString("hex");

// Each case: the JSON text and its BSON bytes as pymongo's bson.encode
// gives them.
const cases = [
  ['{"hello":"world"}', "160000000268656c6c6f0006000000776f726c640000"],
  ['{"a":1}', "0c0000001061000100000000"],
  ['{"a":-1.5}', "10000000016100000000000000f8bf00"],
  ['{"a":4294967296}', "10000000126100000000000100000000"],
  ['{"t":true,"n":null}', "0c000000087400010a6e0000"],
  ['{"l":["x",2]}', "1d000000046c0015000000023000020000007800103100020000000000"],
  ['{"o":{"ü":""}}', "16000000036f000e00000002c3bc0001000000000000"],
];

test("JSON documents encode as BSON", () => {
  for (const [json, bytes] of cases) assert.equal(hex(bson(JSON.parse(json))), bytes, json);
});

test("only an object is a document, and names hold no NUL", () => {
  for (const value of [[], "x", 1, null]) assert.throws(() => bson(value));
  assert.throws(() => bson({ "a\0b": 1 }));
});
