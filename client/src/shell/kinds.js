// The three shell pages, one per kind of session, and the roles a menu
// entry names.  A session's "type" (GET /rest/system/session) decides its
// page: "admin" (super and system administrators), "domain" (a domain's
// administrators) and "user" (an extension).
export const startPages = { admin: "reg_index.htm", domain: "dom_index.htm", user: "usr_index.htm" };

export function startPage(type) {
  return startPages[type] ?? "welcome.htm";
}

// The kind whose shell page this is ("" for another page).
export function pageKind(pathname) {
  const page = pathname.split("/").pop();
  return Object.keys(startPages).find((kind) => startPages[kind] === page) ?? "";
}

// The roles a session holds:
//   "system"  a system administrator (also the super administrator)
//   "super"   the super administrator
//   "domain"  a domain's administrator, or a system administrator working
//             in a domain (the domain switcher)
//   "user"    an extension, or an administrator working on an account
export function rolesOf(session) {
  const roles = new Set();
  if (!session?.type) return roles;
  if (session.type === "admin") roles.add("system");
  if (session.type === "admin" && session.superadmin === true) roles.add("super");
  if (session.type === "domain" || (session.type === "admin" && session.cdomain)) roles.add("domain");
  if (session.type === "user" || (session.type !== "user" && session.cdomain && session.cuser)) roles.add("user");
  return roles;
}
