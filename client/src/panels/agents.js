// The agent panel: the agent groups the user is an agent or manager of
// (/rest/user/{address}/acdinfo?info=groups), each with the user's login
// there (acd_login ?group=G), "Log in" or "Log out" (read back: an
// unchanged state is reported as refused by the group's rules), the
// group's queue and, for a manager of the group (named in
// acdinfo?info=agents), its agents with their login, each logged in or
// out by the manager, and the manager's actions on the queue's calls
// (panels/call_actions.js); today's records of the group
// (panels/group_records.js).  Above: log into or out of every group, and the
// user's do-not-disturb.  An agent's login changes without an event (the
// agent's own star code, another panel), so the user's state and the
// agents' are read again every 5 s while shown, as the agents' queue is.
import { useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useAction, useRead } from "../kit/read.js";
import { get, path, query } from "../kit/server.js";
import { account, domain, ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import Dnd from "../shared/extension_dnd.js";
import { loggedIn, setLogin } from "./agent_login.js";
import { CallActions } from "./call_actions.js";
import { GroupRecords } from "./group_records.js";
import { agentPollMs, Queue } from "./queue.js";

const t = textsOf("panels.agents");

// Logs in or out (`request` of panels/agent_login.js), says how it went
// and reads again (`done`).
function useLogin() {
  const action = useAction({ toasts: true });
  return (request, done) => action.run({ work: async () => {
    if ((await setLogin(request)) !== "done") throw new Error(t("refused"));
  }, done: t(request.login ? "logged_in" : "logged_out"), after: done });
}

function Agents({ group, agents, onChange }) {
  const change = useLogin();
  const columns = [
    { key: "account", label: t("extension") },
    { key: "name", label: t("name") },
    { key: "login", label: t("state"), value: (a) => (a.login ? t("in") : t("out")) },
    { key: "actions", label: t("action"), sort: false, search: false,
      render: (a) => html`<button type="button" aria-label=${t(a.login ? "log_out_agent" : "log_in_agent", { agent: a.account, group })}
        onClick=${() => change({ login: !a.login, group, extension: a.account }, onChange)}>
        ${t(a.login ? "log_out" : "log_in")}</button>` },
  ];
  return html`<h3>${t("agents")}</h3>
    <${List} label=${t("agents_of", { group })} rows=${agents} rowKey=${(a) => a.account} columns=${columns} sortedBy="account"
      empty=${t("no_agents")} searchable=${false} />`;
}

// A manager's actions on a call of the queue (listen, teach, barge where
// the rights allow, hang up).
const callActions = (row) => html`<${CallActions} key=${row.key}
  row=${{ key: row.key, from: row.caller, to: row.agent || t("no_agent") }} />`;

function Group({ group }) {
  const me = account.value;
  const change = useLogin();
  const current = useRead(() => Promise.all([
    loggedIn(me, group.name),
    get(path`/rest/user/${ownAddress.value}/acdinfo` + query({ info: "agents", group: group.name })),
  ]), [group.name], { every: agentPollMs });
  const [state, info] = current.data ?? [null, null];
  const read = () => current.reload();
  const manager = Array.isArray(info?.managers) && info.managers.includes(me);
  const title = group.display ? `${group.display} (${group.name})` : group.name;
  return html`<section class="agent-group" aria-label=${title}>
    <h2>${title}</h2>
    <${Problem} text=${current.problem} />
    ${state === null ? html`<p role="status">${t("reading")}</p>` : html`<p class="row-actions">
      <span>${state ? t("you_in") : t("you_out")}</span>
      <button type="button" class="primary" onClick=${() => change({ login: !state, group: group.name }, read)}>
        ${t(state ? "log_out" : "log_in")}</button></p>`}
    ${info && html`<${Queue} group=${group.name} manager=${manager} actions=${manager ? callActions : undefined} />`}
    ${manager && html`<${Agents} group=${group.name} agents=${info.agents ?? []} onChange=${read} />`}
    <details class="settings-group"><summary>${t("records")}</summary><${GroupRecords} group=${group.name} /></details>
  </section>`;
}

export default function AgentPanel() {
  const [round, setRound] = useState(0);
  const change = useLogin();
  const read = useRead(() => get(path`/rest/user/${ownAddress.value}/acdinfo` + query({ info: "groups" })).then((g) => (Array.isArray(g) ? g : [])),
    []);
  const groups = read.data;
  const problem = read.problem;
  const all = (login) => change({ login }, () => setRound(round + 1));
  return html`<section data-screen="agent-panel">
    <h1>${t("title")}</h1>
    <p class="row-actions">
      <button type="button" onClick=${() => all(true)}>${t("log_in_all")}</button>
      <button type="button" onClick=${() => all(false)}>${t("log_out_all")}</button>
    </p>
    <details class="settings-group"><summary>${t("dnd")}</summary>
      <${Dnd} domain=${domain.value} account=${account.value} /></details>
    ${problem ? html`<${Problem} text=${problem} />`
      : !groups ? html`<p role="status">${t("reading")}</p>`
      : !groups.length ? html`<p class="empty">${t("no_groups")}</p>`
      : groups.map((g) => html`<${Group} key=${g.name + ":" + round} group=${g} />`)}
  </section>`;
}
