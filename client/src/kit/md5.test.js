import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { test } from "node:test";
import { md5hex } from "./md5.js";

test("the login proof equals OpenSSL's MD5 for texts of every block length and for UTF-8", () => {
  const texts = ["", "a", "abc", "message digest", "Web-Pass-101", "äöü€", "x".repeat(55), "x".repeat(56), "x".repeat(64), "y".repeat(1000)];
  for (const text of texts) assert.equal(md5hex(text), createHash("md5").update(text, "utf8").digest("hex"), text.slice(0, 20));
});
