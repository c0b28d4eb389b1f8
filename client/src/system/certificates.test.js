import assert from "node:assert/strict";
import { test } from "node:test";
import { dayOf, typeText, uploadError } from "./certificates.js";
import { ServerError } from "../kit/server.js";

test("validity days and the refusal of an upload", () => {
  assert.equal(dayOf(1800000000), "2027-01-15");
  assert.equal(dayOf(0), "");
  assert.equal(uploadError(new ServerError("missing", 404)), "[system.certificates.refused]");
  assert.equal(uploadError(new ServerError("refused", 403)), "[kit.server.refused]");
});

test("every role a row may have is named, also the built-in elliptic-curve one; an unknown word shows as it is", () => {
  const tr = (key) => key;
  assert.equal(typeText("ss-domain", tr), "type_ss_domain");
  assert.equal(typeText("default_dsa", tr), "type_default_dsa");
  assert.equal(typeText("other", tr), "other");
});
