import assert from "node:assert/strict";
import { test } from "node:test";
import { helpAddress } from "./help.js";

test("a help link on the installation goes to the page's own origin, port and all; another host's stays", () => {
  const page = { origin: "https://pbx.test:8443", hostname: "pbx.test" };
  assert.equal(helpAddress("https://localhost/doc/user-guide.html", page), "https://pbx.test:8443/doc/user-guide.html");
  assert.equal(helpAddress("https://pbx.test/doc/a.html#b", page), "https://pbx.test:8443/doc/a.html#b");
  assert.equal(helpAddress("/doc/a.html", page), "https://pbx.test:8443/doc/a.html");
  assert.equal(helpAddress("https://docs.example/guide?x=1", page), "https://docs.example/guide?x=1");
  assert.equal(helpAddress("", page), "");
});
