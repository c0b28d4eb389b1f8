// The tabs of the extension editor (shared/extension_editor.js), in order:
// the field tabs of the layout table (shared/extension_layout.js), each a
// form of its columns, and the tabs with a module of their own, one line
// each below.  A tab's module default-exports its panel, which gets
// { domain, account, stored, reload } (the account's name, what
// /rest/domain/{d}/user_settings/{account} answered, and a function that
// reads it again); `after` places it behind that tab; `roles` limits it
// (shell/kinds.js), `user: true` shows it in the user portal too.  The
// texts are "shared.extension_tabs.ID".
const ownTabs = [
  { id: "picture", after: "general", module: "shared/extension_picture.js", user: true },
  { id: "aliases", after: "picture", module: "domain/extension_aliases.js" },
  { id: "dnd", after: "forwarding", module: "shared/extension_dnd.js", user: true },
  { id: "caller_id", after: "numbers", module: "shared/caller_id.js", user: true, roles: ["user"] },
  { id: "pnp", after: "admin", module: "domain/extension_pnp.js" },
  { id: "parameters", after: "pnp", module: "domain/extension_parameters.js" },
  { id: "groups", after: "pnp", module: "domain/extension_groups.js" },
  { id: "app", after: "groups", module: "shared/app_login.js" },
  { id: "history", after: "app", module: "domain/extension_history.js" },
  { id: "files", after: "parameters", module: "domain/extension_files.js" },
  { id: "phones", after: "history", module: "shared/extension_phones.js", user: true },
];

// The editor's tabs: [{ id, fields } | { id, module }], the own tabs put
// behind their `after` (at the end when it is not shown), those the roles
// do not allow left out.
export function editorTabs(fieldLayout, roles = new Set(["domain"]), own = ownTabs) {
  const user = !roles.has("domain");
  const tabs = fieldLayout.map((tab) => ({ ...tab }));
  for (const tab of own) {
    if (user && !tab.user) continue;
    if (tab.roles && !tab.roles.some((r) => roles.has(r))) continue;
    const at = tabs.findIndex((t) => t.id === tab.after);
    const entry = { id: tab.id, module: tab.module };
    if (at < 0) tabs.push(entry);
    else tabs.splice(at + 1, 0, entry);
  }
  return tabs;
}

// The panel module of an own tab, loaded when first shown.
export function loadTab(tab) {
  return import("../" + tab.module);
}
