// The live panels: for an extension whose rights offer them (panels/offers.js),
// the operator console, the agent panel and the wallboards (section "live
// panels"); for the domain's administrators, the agent groups' figures and
// the hotel front desk (section "monitoring").  Entries are data
// (shell/menu.js names the fields); the registry (shell/registry.js)
// composes every area's list.
export default [
  { route: "operator-console", section: "panels", roles: ["user"], rule: "offer:operator", label: "panels.console.menu", module: "panels/console.js" },
  { route: "agent-panel", section: "panels", roles: ["user"], rule: "offer:agent", label: "panels.agents.menu", module: "panels/agents.js" },
  { route: "wallboards", section: "panels", roles: ["user"], rule: "offer:agent", label: "panels.wallboards.menu", module: "panels/wallboards.js" },
  { route: "agent-group-boards", section: "monitoring", roles: ["domain"], label: "panels.group_boards.menu", module: "panels/group_boards.js" },
  { route: "front-desk", section: "monitoring", roles: ["domain"], label: "panels.front_desk.menu", module: "panels/front_desk.js" },
];
