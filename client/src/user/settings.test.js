import assert from "node:assert/strict";
import { test } from "node:test";
import { flatSettings, settingsBody } from "./settings.js";

test("the answer's settings become names and values, and a write their list", () => {
  const answer = { table: "users", settings: { cfn: { name: "cfn", value: "111" }, fani: { name: "fani", value: "", domain: "9" },
    oauthlist: { name: "oauthlist", value: {} }, change_password: { name: "change_password", value: true } } };
  assert.deepEqual(flatSettings(answer), { cfn: "111", fani: "" });
  assert.deepEqual(flatSettings(null), {});
  assert.deepEqual(settingsBody({ cfn: "111", cfn_timeout: "10" }),
    { table: "users", settings: [{ name: "cfn", value: "111" }, { name: "cfn_timeout", value: "10" }] });
});

