// The menu registry: every area's entries, composed here and nowhere else.
// An area keeps its own list (AREA/menu.js), so screens built side by side
// touch only their own folder's file.  The registry checks the entries
// once (a fault is the developer's, so it throws), and gives each session
// the entries its roles and rules allow.
import domain from "../domain/menu.js";
import panels from "../panels/menu.js";
import system from "../system/menu.js";
import user from "../user/menu.js";
import shell from "./menu.js";
import { entryAllowed } from "./rules.js";

export const roleOrder = ["system", "super", "domain", "user"];

// The sections of each role's part of the menu, in their order; a super
// administrator's entries stand among the system's.  "start" (the start
// screen, the classic pages) comes first and has no heading.
export const sections = {
  user: ["start", "messages", "contacts", "settings", "panels"],
  domain: ["start", "accounts", "calls", "routing", "phones", "media", "monitoring", "records", "settings"],
  system: ["start", "domains", "monitoring", "records", "media", "settings", "maintenance"],
};
sections.super = sections.system;

// The parts of the menu, the work closest at hand first: the account
// worked on, then its domain, then the system.
export const workOrder = ["user", "domain", "system"];
const partOf = (role) => (role === "super" ? "system" : role);

export function checkedEntries(list) {
  for (const e of list) {
    const where = `menu entry "${e.route}"`;
    if (!/^[a-z][a-z0-9-]*$/.test(e.route ?? "")) throw new Error(`${where}: the route must be lower case letters, digits and "-"`);
    if (!Array.isArray(e.roles) || !e.roles.length || !e.roles.every((r) => roleOrder.includes(r)))
      throw new Error(`${where}: roles must be some of ${roleOrder.join(", ")}`);
    if (typeof e.label !== "string" || !e.label.includes(".")) throw new Error(`${where}: the label must be a text item`);
    if (!e.module === !e.href) throw new Error(`${where}: give a module or an href`);
    if (!e.roles.every((r) => sections[r].includes(e.section)))
      throw new Error(`${where}: the section must be one of ${e.roles.map((r) => sections[r].join(", ")).join(" / ")}`);
  }
  return list;
}

export const entries = checkedEntries([...shell, ...system, ...domain, ...user, ...panels]);

// The entries a session sees, in registry order.  An area's start screen
// replaces the shell's: of the allowed entries marked `home` with the same
// route, the last in registry order stays, in the place of the first.
export function allowedEntries(list, roles, facts) {
  const allowed = list.filter((e) => entryAllowed(e, roles, facts));
  const lastHome = new Map(allowed.filter((e) => e.home).map((e) => [e.route, e]));
  const placed = new Set();
  return allowed.flatMap((e) => {
    if (!e.home) return [e];
    if (placed.has(e.route)) return [];
    placed.add(e.route);
    return [lastHome.get(e.route)];
  });
}

// The entry of a route among the allowed ones; the start entry for "".
export function entryOf(allowed, name) {
  if (!name) return allowed.find((e) => e.home && e.module) ?? allowed.find((e) => e.module);
  return allowed.find((e) => e.route === name && e.module);
}

// The screen module of an entry, loaded when first opened.
export function loadScreen(entry) {
  return import("../" + entry.module);
}

// The allowed entries as the menu shows them: [{ role, sections: [{ id,
// entries }] }], the parts in work order (an entry in the first part of
// the session's roles among its own), the sections in their order, the
// entries of a section in registry order; empty ones left out.
export function menuParts(allowed, roles) {
  const held = workOrder.filter((part) => [...roles].some((r) => partOf(r) === part));
  const partOfEntry = (e) => held.find((part) => e.roles.some((r) => partOf(r) === part && roles.has(r)));
  return held.map((role) => ({
    role,
    sections: sections[role].map((id) => ({ id, entries: allowed.filter((e) => partOfEntry(e) === role && e.section === id) }))
      .filter((s) => s.entries.length),
  })).filter((p) => p.sections.length);
}
