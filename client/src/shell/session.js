// Reads the session again (after a switch of domain or account), with the
// visibility facts that depend on its domain and account and the
// permissions of its account that the menu's rules name.
import { readPermission } from "../kit/permissions.js";
import { get, query } from "../kit/server.js";
import { hiddenClasses, offers, permissions, session, visibility } from "../kit/state.js";
import { pageKind, rolesOf } from "./kinds.js";
import { allowedEntries, entries } from "./registry.js";
import { permissionNames } from "./rules.js";

async function permissionsOf(s) {
  if (!s.cuser || !s.cdomain) return {};
  const names = permissionNames(entries);
  const held = await Promise.all(names.map((name) => readPermission(`${s.cuser}@${s.cdomain}`, name)));
  return Object.fromEntries(names.map((name, i) => [name, held[i]]));
}

export async function refreshSession() {
  const s = await get("/rest/system/session");
  session.value = s;
  visibility.value = await get("/rest/system/visibility" + query({ domain: s.cdomain || undefined, user: s.cuser || undefined }))
    .catch(() => ({}));
  permissions.value = await permissionsOf(s);
  return s;
}

// The facts the menu's rules read (shell/rules.js).
export function menuFacts() {
  return { session: session.value, visibility: visibility.value, hidden: hiddenClasses.value, permissions: permissions.value,
    page: pageKind(location.pathname), offers: offers.value };
}

// The menu entries the session sees on this page.
export function allowedMenu() {
  return allowedEntries(entries, rolesOf(session.value), menuFacts());
}
