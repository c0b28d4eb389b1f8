import assert from "node:assert/strict";
import { test } from "node:test";
import { modulePath, qrMatrix } from "./qr.js";

test("the code's matrix is square and every dark module is one square of the path", () => {
  const text = JSON.stringify({ s: "pbx.test", t: "abcdefghij0123456789" });
  const matrix = qrMatrix(text);
  assert.ok(matrix.length >= 21 && (matrix.length - 17) % 4 === 0, "a QR version's size");
  assert.ok(matrix.every((row) => row.length === matrix.length));
  const dark = matrix.flat().filter(Boolean).length;
  assert.equal(modulePath(matrix).split("M").length - 1, dark);
  assert.ok(modulePath([[true]], 4).startsWith("M4 4h1v1h-1z"));
});
