import assert from "node:assert/strict";
import { test } from "node:test";
import { kindOf } from "./system_texts.js";

test("a file's kind by its name", () => {
  const cases = [["email_cdr.htm", "kind_email"], ["pnp.xml", "kind_description"], ["yealink-phone.cfg", "kind_description"],
    ["helplinks.txt", "kind_text"], ["welcome.htm", "kind_web"], ["style.css", "kind_web"]];
  for (const [name, kind] of cases) assert.equal(kindOf(name), kind, name);
});
