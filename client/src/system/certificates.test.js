import assert from "node:assert/strict";
import { test } from "node:test";
import { dayOf, uploadError } from "./certificates.js";
import { ServerError } from "../kit/server.js";

test("validity days and the refusal of an upload", () => {
  assert.equal(dayOf(1800000000), "2027-01-15");
  assert.equal(dayOf(0), "");
  assert.equal(uploadError(new ServerError("missing", 404)), "[system.certificates.refused]");
  assert.equal(uploadError(new ServerError("refused", 403)), "[kit.server.refused]");
});
