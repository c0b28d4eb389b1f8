import assert from "node:assert/strict";
import { test } from "node:test";
import { base64OfBytes, base64OfText, bytesOfBase64, textOfBase64 } from "./base64.js";

test("texts go through Base64 byte for byte", () => {
  for (const text of ["", "a", "phone_setting.backlight_time = 7\r\n", "Grüße € \u{1F4DE}", "\uFEFFbom kept", "x".repeat(70000)])
    assert.equal(textOfBase64(base64OfText(text)).text, text);
  assert.equal(base64OfText("Grüße"), Buffer.from("Grüße").toString("base64"));
});

test("the server's Base64 with line breaks, and bytes that are no UTF-8", () => {
  const all = new Uint8Array(256).map((_, i) => i);
  const encoded = base64OfBytes(all);
  const wrapped = encoded.replace(/(.{72})/g, "$1\n");
  assert.deepEqual(bytesOfBase64(wrapped), all);
  assert.equal(textOfBase64(wrapped).text, null);
  assert.throws(() => bytesOfBase64("ab$d"));
  assert.throws(() => bytesOfBase64("abcde"));
});
