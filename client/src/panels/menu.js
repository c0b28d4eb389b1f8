// The menu entries of the live panels (operator console, agents, wallboards, front desk), as data (see
// shell/menu.js for the fields): one line per screen, added by the screen's
// issue.  The shell's registry (shell/registry.js) composes every area's
// list.
export default [
  { route: "operator-console", section: "panels", roles: ["user"], rule: "offer:operator", label: "panels.console.menu", module: "panels/console.js" },
  { route: "agent-panel", section: "panels", roles: ["user"], rule: "offer:agent", label: "panels.agents.menu", module: "panels/agents.js" },
  { route: "wallboards", section: "panels", roles: ["user"], rule: "offer:agent", label: "panels.wallboards.menu", module: "panels/wallboards.js" },
  { route: "agent-group-boards", section: "monitoring", roles: ["domain"], label: "panels.group_boards.menu", module: "panels/group_boards.js" },
  { route: "front-desk", section: "monitoring", roles: ["domain"], label: "panels.front_desk.menu", module: "panels/front_desk.js" },
];
