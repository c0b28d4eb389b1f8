import assert from "node:assert/strict";
import { test } from "node:test";
import { appLoginText, modulePath, qrMatrix } from "./qr.js";

test("the code's matrix is square and every dark module is one square of the path", () => {
  const text = JSON.stringify({ s: "pbx.test", t: "abcdefghij0123456789" });
  const matrix = qrMatrix(text);
  assert.ok(matrix.length >= 21 && (matrix.length - 17) % 4 === 0, "a QR version's size");
  assert.ok(matrix.every((row) => row.length === matrix.length));
  const dark = matrix.flat().filter(Boolean).length;
  assert.equal(modulePath(matrix).split("M").length - 1, dark);
  assert.ok(modulePath([[true]], 4).startsWith("M4 4h1v1h-1z"));
});

test("the app's login text is the welcome e-mail's", () => {
  assert.equal(appLoginText({ token: "T1", url: "https://pbx.test:8443" }), '{"s":"pbx.test:8443","t":"T1"}');
  assert.equal(appLoginText({ token: "T2", url: "http://pbx.test" }), '{"h":"pbx.test","t":"T2"}');
});
