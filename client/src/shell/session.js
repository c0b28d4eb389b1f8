// Reads the session again (after a switch of domain or account), with the
// visibility facts that depend on its domain and account.
import { get, query } from "../kit/server.js";
import { hiddenClasses, session, visibility } from "../kit/state.js";
import { pageKind, rolesOf } from "./kinds.js";
import { allowedEntries, entries } from "./registry.js";

export async function refreshSession() {
  const s = await get("/rest/system/session");
  session.value = s;
  visibility.value = await get("/rest/system/visibility" + query({ domain: s.cdomain || undefined, user: s.cuser || undefined }))
    .catch(() => ({}));
  return s;
}

// The facts the menu's rules read (shell/rules.js).
export function menuFacts() {
  return { session: session.value, visibility: visibility.value, hidden: hiddenClasses.value, page: pageKind(location.pathname) };
}

// The menu entries the session sees on this page.
export function allowedMenu() {
  return allowedEntries(entries, rolesOf(session.value), menuFacts());
}
