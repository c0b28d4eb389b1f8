// The shell's own menu entries: the start screen of every kind, login as
// and the texts' edit mode of the system, and the classic pages of each
// page.  Every area folder with screens (system, domain, user, panels)
// keeps its entries in its own menu.js, as data, one entry per screen:
//
//   { route, roles, section, rule?, label, module? | href? }
//
//   route   the address within the page ("#/route/...")
//   roles   who sees it: "system", "super", "domain", "user" (shell/kinds.js)
//   section the part of its role's menu it stands in (shell/registry.js
//           `sections`; "start" heads the menu without a heading)
//   rule    further conditions (shell/rules.js)
//   label   the text item of its menu label
//   module  the screen module, from client/src ("domain/accounts.js"),
//           whose default export is the screen's component; or
//   href    a page the entry links to instead
//   home    the entry is the start screen of its roles' page
//
// docs/web-client.md has a section for every route.
export default [
  { route: "home", section: "start", roles: ["system", "domain", "user"], label: "shell.menu.home", module: "shell/home.js", home: true },
  { route: "login-as", section: "domains", roles: ["system"], label: "shell.login_as.menu", module: "shell/login_as.js" },
  { route: "texts", section: "settings", roles: ["super"], label: "shell.edit_texts.menu", module: "shell/edit_texts.js" },
  { route: "classic", section: "start", roles: ["system"], rule: "page:admin", label: "shell.menu.classic", href: "reg_classic.htm" },
  { route: "classic", section: "start", roles: ["domain"], rule: "page:domain", label: "shell.menu.classic", href: "dom_classic.htm" },
  { route: "classic", section: "start", roles: ["user"], rule: "page:user", label: "shell.menu.classic", href: "usr_classic.htm" },
];
