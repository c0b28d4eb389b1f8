import assert from "node:assert/strict";
import { test } from "node:test";
import { editorTabs } from "./extension_tabs.js";

const fields = [{ id: "general", fields: [] }, { id: "forwarding", fields: [] }, { id: "admin", fields: [] }];
const own = [
  { id: "picture", after: "general", module: "p.js", user: true },
  { id: "log", after: "admin", module: "l.js" },
  { id: "syslog", after: "log", module: "s.js", roles: ["system"] },
  { id: "late", after: "nowhere", module: "x.js" },
];

test("own tabs go behind theirs, by role", () => {
  const ids = (roles) => editorTabs(fields, new Set(roles), own).map((t) => t.id);
  assert.deepEqual(ids(["domain"]), ["general", "picture", "forwarding", "admin", "log", "late"]);
  assert.deepEqual(ids(["domain", "system"]), ["general", "picture", "forwarding", "admin", "log", "syslog", "late"]);
  assert.deepEqual(ids(["user"]), ["general", "picture", "forwarding", "admin"]);
});
