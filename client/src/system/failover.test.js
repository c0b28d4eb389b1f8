import assert from "node:assert/strict";
import { test } from "node:test";
import { formValues, saveBody } from "./failover.js";

const status = { interval: 0, failures: 5, primary: "https://a/", validate: "", state: "starting",
  actionurl: { url: "https://hook/", method: "POST", headers: "" } };

test("the answer becomes the form's strings, the action URL's members by field", () => {
  assert.deepEqual(formValues(status), { interval: "0", failures: "5", primary: "https://a/", validate: "",
    action_url: "https://hook/", action_method: "POST", action_type: "", action_body: "" });
  assert.equal(formValues({ ...status, actionurl: {} }).action_url, "");
});

test("a save sends the changed members, and the action URL whole with its other members", () => {
  assert.deepEqual(saveBody({ interval: "30" }, status), { interval: "30" });
  assert.deepEqual(saveBody({ failures: "3", action_body: "x" }, status),
    { failures: "3", actionurl: { url: "https://hook/", method: "POST", headers: "", body: "x" } });
});
