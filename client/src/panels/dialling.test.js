import assert from "node:assert/strict";
import test from "node:test";
import { codeNumber } from "./dialling.js";

test("a star code and its suffix make the number dialled", () => {
  assert.equal(codeNumber({ code_pickup: "*87" }, "code_pickup", "110"), "*87110");
  assert.equal(codeNumber({ code_pickup: " *87 " }, "code_pickup", "110"), "*87110");
  assert.equal(codeNumber({ code_pickup: "" }, "code_pickup", "110"), "", "no code stored");
  assert.equal(codeNumber({}, "code_retrieve", "700"), "");
  assert.equal(codeNumber(null, "code_retrieve", "700"), "");
});
