import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { rolesOf } from "./kinds.js";
import { allowedEntries, checkedEntries, entries, entryOf, menuParts, sections } from "./registry.js";
import { entryAllowed, hiddenClassesOf, permissionNames, ruleHolds } from "./rules.js";

const src = new URL("../", import.meta.url);

test("every entry names a module that exists and a label of the dictionary", () => {
  const labels = new Set();
  for (const file of ["shell/menu.texts.json"]) for (const key of Object.keys(JSON.parse(readFileSync(new URL(file, src))))) labels.add("shell.menu." + key);
  for (const e of entries) {
    if (e.module) assert.ok(existsSync(new URL(e.module, src)), `${e.route}: ${e.module} does not exist`);
    const [prefix, key] = [e.label.slice(0, e.label.lastIndexOf(".")), e.label.slice(e.label.lastIndexOf(".") + 1)];
    const file = new URL(prefix.split(".").join("/") + ".texts.json", src);
    assert.ok(existsSync(file), `${e.route}: no text file for ${e.label}`);
    assert.ok(Object.hasOwn(JSON.parse(readFileSync(file)), key), `${e.route}: no text ${e.label}`);
  }
});

test("every entry's module gives its screen as its default export", async () => {
  for (const e of entries.filter((x) => x.module)) {
    const screen = (await import(new URL(e.module, src))).default;
    assert.equal(typeof screen, "function", `${e.route}: ${e.module} exports no screen`);
  }
});

// The routes docs/web-client.md describes: its headings "### ROUTE".
function documentedRoutes(text) {
  return new Set([...text.matchAll(/^### ([a-z][a-z0-9-]*)[ \t]*$/gm)].map((m) => m[1]));
}

test("every route of the menu has its section in docs/web-client.md", () => {
  assert.deepEqual([...documentedRoutes("### accounts\n### Sign-in (`welcome.htm`)\n#### deep\n## role\n### a-b \n")], ["accounts", "a-b"]);
  const documented = documentedRoutes(readFileSync(new URL("../../docs/web-client.md", src), "utf8"));
  const missing = [...new Set(entries.map((e) => e.route))].filter((r) => !documented.has(r));
  assert.deepEqual(missing, [], `docs/web-client.md has no section "### ROUTE" for: ${missing.join(", ")}`);
});

// The user guide served with the client, in both languages, has a section
// for every route: an element with the route as its id.
test("every route of the menu has its section in the user guide, in English and German", () => {
  for (const guide of ["doc/user-guide.html", "doc/de/user-guide.html"]) {
    const text = readFileSync(new URL("../../data/web/" + guide, src), "utf8");
    const ids = new Set([...text.matchAll(/\bid="([a-z][a-z0-9-]*)"/g)].map((m) => m[1]));
    const missing = [...new Set(entries.map((e) => e.route))].filter((r) => !ids.has(r));
    assert.deepEqual(missing, [], `${guide} has no section for: ${missing.join(", ")}`);
  }
});

// Every help page served with the client: the server's page templates
// would read a brace as one of theirs.
test("no help page holds a brace", () => {
  for (const folder of ["doc/", "doc/de/"]) {
    const pages = readdirSync(new URL("../../data/web/" + folder, src)).filter((n) => n.endsWith(".html"));
    assert.ok(pages.length >= 3, `${folder} holds ${pages.join(", ")}`);
    for (const page of pages)
      assert.ok(!/[{}]/.test(readFileSync(new URL("../../data/web/" + folder + page, src), "utf8")), `${folder}${page} holds a brace`);
  }
});

test("malformed entries are refused when the registry is made", () => {
  const good = { route: "x", roles: ["domain"], section: "routing", label: "a.b", module: "a.js" };
  assert.doesNotThrow(() => checkedEntries([good]));
  for (const bad of [{ ...good, route: "X y" }, { ...good, roles: ["boss"] }, { ...good, roles: [] }, { ...good, label: "plain" },
    { ...good, href: "a.htm" }, { route: "x", roles: ["user"], section: "start", label: "a.b" }, { ...good, section: "domains" },
    { ...good, section: undefined }, { ...good, roles: ["domain", "user"] }])
    assert.throws(() => checkedEntries([bad]));
});

test("the menu comes in parts, the work at hand first, each in its sections", () => {
  const list = [
    { route: "home", roles: ["system", "domain", "user"], section: "start", label: "a.b", module: "h.js", home: true },
    { route: "domains", roles: ["system"], section: "domains", label: "a.b", module: "d.js" },
    { route: "maintenance", roles: ["system"], section: "maintenance", label: "a.b", module: "m.js" },
    { route: "files", roles: ["super"], section: "maintenance", label: "a.b", module: "f.js" },
    { route: "trunks", roles: ["domain"], section: "routing", label: "a.b", module: "t.js" },
    { route: "accounts", roles: ["domain"], section: "accounts", label: "a.b", module: "a.js" },
    { route: "voicemail", roles: ["user"], section: "messages", label: "a.b", module: "v.js" },
  ];
  const shown = (session) => {
    const roles = rolesOf(session);
    return menuParts(allowedEntries(list, roles, { session }), roles)
      .map((p) => [p.role, ...p.sections.map((s) => `${s.id}: ${s.entries.map((e) => e.route).join(" ")}`)]);
  };
  assert.deepEqual(shown({ type: "admin", superadmin: true }),
    [["system", "start: home", "domains: domains", "maintenance: maintenance files"]]);
  assert.deepEqual(shown({ type: "admin", superadmin: false, cdomain: "d" }),
    [["domain", "start: home", "accounts: accounts", "routing: trunks"], ["system", "domains: domains", "maintenance: maintenance"]]);
  assert.deepEqual(shown({ type: "admin", superadmin: false, cdomain: "d", cuser: "101" }).map((p) => p[0]), ["user", "domain", "system"]);
  assert.deepEqual(shown({ type: "domain", cdomain: "d" }), [["domain", "start: home", "accounts: accounts", "routing: trunks"]]);
  assert.deepEqual(shown({ type: "user", cdomain: "d", cuser: "101" }), [["user", "start: home", "messages: voicemail"]]);
});

test("every section of the menu has its heading in both languages", () => {
  const texts = JSON.parse(readFileSync(new URL("shell/menu.texts.json", src)));
  for (const id of new Set(Object.values(sections).flat().filter((s) => s !== "start")))
    assert.ok(texts["section_" + id]?.en && texts["section_" + id]?.de, `no heading for the section ${id}`);
  const shown = new Set(entries.map((e) => e.section));
  for (const [role, list] of Object.entries(sections))
    for (const id of list) if (role !== "super") assert.ok(shown.has(id), `the section ${id} of ${role} has no entry`);
});

test("each role sees its entries, rules narrow them, the start entry comes first", () => {
  const list = [
    { route: "home", roles: ["system", "domain", "user"], label: "a.b", module: "h.js", home: true },
    { route: "domains", roles: ["system"], label: "a.b", module: "d.js" },
    { route: "files", roles: ["super"], label: "a.b", module: "f.js" },
    { route: "accounts", roles: ["domain"], rule: "visibility:ac_dom_admin", label: "a.b", module: "a.js" },
    { route: "billing", roles: ["domain"], rule: ["css:pbx-billing", "page:domain"], label: "a.b", module: "b.js" },
  ];
  const routes = (session, facts = {}) => allowedEntries(list, rolesOf(session), { session, ...facts }).map((e) => e.route);
  assert.deepEqual(routes({ type: "user", cdomain: "d", cuser: "101" }), ["home"]);
  assert.deepEqual(routes({ type: "admin", superadmin: false }), ["home", "domains"]);
  assert.deepEqual(routes({ type: "admin", superadmin: true, cdomain: "d" }, { page: "admin" }), ["home", "domains", "files", "accounts"]);
  assert.deepEqual(routes({ type: "domain", cdomain: "d" }, { visibility: { ac_dom_admin: "false" }, hidden: new Set(), page: "domain" }), ["home", "billing"]);
  assert.deepEqual(routes({ type: "domain", cdomain: "d" }, { hidden: hiddenClassesOf(".pbx-billing{display:none !important}\n"), page: "domain" }), ["home", "accounts"]);
  assert.equal(entryOf(list, "").route, "home");
  const own = [...list, { route: "home", roles: ["user"], label: "a.b", module: "u.js", home: true }];
  const homes = (session) => allowedEntries(own, rolesOf(session), { session }).map((e) => e.module);
  assert.deepEqual(homes({ type: "user", cdomain: "d", cuser: "101" }), ["u.js"]);
  assert.deepEqual(homes({ type: "admin", superadmin: false }), ["h.js", "d.js"]);
  assert.deepEqual(homes({ type: "admin", superadmin: false, cdomain: "d", cuser: "101" }), ["u.js", "d.js", "a.js"]);
  assert.equal(entryOf(list, "nowhere"), undefined);
  assert.throws(() => ruleHolds("nonsense", {}), /is not one of/);
  assert.ok(ruleHolds("offer:operator", { offers: new Set(["operator"]) }), "what the panels found offered");
  assert.ok(!ruleHolds("offer:agent", { offers: new Set(["operator"]) }));
  assert.ok(!ruleHolds("offer:agent", {}), "nothing is offered before the panels have looked");
  assert.ok(!entryAllowed(list[1], rolesOf(null), {}));
});

test("a permission rule holds while the account worked on holds one of its permissions", () => {
  const entry = { route: "calls", roles: ["user"], rule: "permission:viewcdr|mancdr", label: "a.b", module: "c.js" };
  const user = rolesOf({ type: "user", cdomain: "d", cuser: "101" });
  assert.ok(entryAllowed(entry, user, { permissions: { viewcdr: false, mancdr: true } }));
  assert.ok(!entryAllowed(entry, user, { permissions: { viewcdr: false, mancdr: false } }));
  assert.ok(!entryAllowed(entry, user, {}));
  assert.deepEqual(permissionNames([entry, { ...entry, rule: ["css:x", "permission:viewcdr|playrec"] }, { ...entry, rule: undefined }]),
    ["viewcdr", "mancdr", "playrec"]);
});
