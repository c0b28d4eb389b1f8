// The rules a menu entry may add to its roles (its "rule": one name or a
// list, all of which must hold).  A rule reads the facts the shell has
// read once: the session, the visibility answer (/rest/system/visibility),
// the classes the server's style sheet (/rest/system/css) hides and the
// panels' offers.
//
//   "visibility:NAME"  the visibility member NAME is not false ("false"):
//                      e.g. "visibility:ac_dom_admin"
//   "css:CLASS"        the style sheet does not hide CLASS:
//                      e.g. "css:pbx-billing"
//   "session:NAME"     the session member NAME is true or a non-empty
//                      text other than "false"
//   "page:KIND"        the entry shows on the shell page of KIND only
//                      ("admin", "domain", "user")
//   "permission:A|B"   the account worked on holds one of the permissions
//                      named (/rest/user/{address}/groups?permission=A):
//                      e.g. "permission:viewcdr|mancdr"
//   "offer:NAME"       the session's rights offer NAME, as the live panels
//                      found after the sign-in (panels/offers.js): e.g.
//                      "offer:operator"
//
// A new kind of rule is one row of `kinds` below.
const kinds = {
  visibility: (name, facts) => !(facts.visibility?.[name] === false || facts.visibility?.[name] === "false"),
  css: (name, facts) => !facts.hidden?.has(name),
  page: (name, facts) => facts.page === name,
  permission: (names, facts) => names.split("|").some((name) => facts.permissions?.[name] === true),
  offer: (name, facts) => facts.offers?.has(name) === true,
  session: (name, facts) => {
    const value = facts.session?.[name];
    return value === true || (typeof value === "string" && value !== "" && value !== "false");
  },
};

export function ruleHolds(rule, facts) {
  const [kind, name] = rule.split(":", 2);
  const test = kinds[kind];
  if (!test || !name) throw new Error(`menu rule "${rule}" is not one of ${Object.keys(kinds).join(", ")}`);
  return test(name, facts);
}

export function entryAllowed(entry, roles, facts) {
  if (!entry.roles.some((role) => roles.has(role))) return false;
  const list = entry.rule === undefined ? [] : [].concat(entry.rule);
  return list.every((rule) => ruleHolds(rule, facts));
}

// The class names a style sheet's rules hide ("display:none"), read from
// its text; the shell reads the server's sheet from the page's own link.
export function hiddenClassesOf(cssText) {
  const hidden = new Set();
  for (const match of cssText.matchAll(/\.([A-Za-z0-9_-]+)\s*\{\s*display\s*:\s*none/g)) hidden.add(match[1]);
  return hidden;
}

// The permissions that the entries' rules name, each once.
export function permissionNames(entries) {
  const names = new Set();
  for (const entry of entries)
    for (const rule of entry.rule === undefined ? [] : [].concat(entry.rule))
      if (rule.startsWith("permission:")) for (const name of rule.slice("permission:".length).split("|")) names.add(name);
  return [...names];
}
