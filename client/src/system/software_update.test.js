import assert from "node:assert/strict";
import { test } from "node:test";
import { isHttpsAddress, stateKey } from "./software_update.js";

test("the progress in words", () => {
  const cases = [
    [{ initiated: false, finished: false, success: false }, "state_none"],
    [{ initiated: true, finished: false, success: false }, "state_running"],
    [{ initiated: true, finished: true, success: true }, "state_done"],
    [{ initiated: true, finished: true, success: false }, "state_failed"],
  ];
  for (const [progress, key] of cases) assert.equal(stateKey(progress), key, JSON.stringify(progress));
});

test("only an https address starts an update", () => {
  assert.equal(isHttpsAddress("https://updates.example/list.xml"), "");
  for (const v of ["http://updates.example/", "ftp://x/", "https://", "updates.example"])
    assert.equal(isHttpsAddress(v), "system.software_update.not_https", v);
});
