import assert from "node:assert/strict";
import { test } from "node:test";
import { hexOf, randomHex } from "./hex.js";

test("bytes are two lower-case hex digits each, leading zeros kept", () => {
  const cases = [
    [new Uint8Array([]), ""],
    [new Uint8Array([0, 1, 15, 16, 171, 255]), "00010f10abff"],
    [new Uint8Array([222, 173, 190, 239]).buffer, "deadbeef"],
    [[7, 200], "07c8"],
  ];
  for (const [bytes, hex] of cases) assert.equal(hexOf(bytes), hex);
});

test("a random id has two hex digits per byte and differs each time", () => {
  assert.match(randomHex(12), /^[0-9a-f]{24}$/);
  assert.match(randomHex(8), /^[0-9a-f]{16}$/);
  assert.notEqual(randomHex(8), randomHex(8));
});
