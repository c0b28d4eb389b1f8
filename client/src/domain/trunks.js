// Trunks (#/trunks, #/trunks/new, #/trunks/ID): the trunks the domain
// can use (/rest/domain/{d}/domain_trunks: its own and other domains'
// global ones), read whole and again every 5 s while the list is shown,
// for the registration state (no event reports it).  Per own trunk:
// enable or disable (/rest/domain/{d}/domain_action), Register now (a GET
// that acts, so only from its button after asking) and delete, which
// also deletes the trunk's CO lines, rules and numbers: the dialog names
// the counts; a trunk's charts are on the domain dashboard.  Writes need "trunk_dom_admin"; without it the list is read
// only and no editor is offered.  The editor is domain/trunk_editor.js.
import { loadFieldTexts } from "../kit/descriptors.js";
import { readDialPlans } from "../kit/domain_lists.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useAction, useRead } from "../kit/read.js";
import { link } from "../kit/route.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { text, textsOf } from "../kit/texts.js";
import TrunkEditor, { mayWriteTrunks } from "./trunk_editor.js";

const t = textsOf("domain.trunks");
const field = (item) => text("fields.trunks." + item);
export const pollMs = 5000;

// The registration state of a listed trunk as a text key and the detail
// the server reported (status1 to status3, shown as text).
export function stateOf(row) {
  const status = String(row.status1 ?? "").trim();
  const detail = [row.status2, row.status3].map((s) => String(s ?? "").trim()).filter(Boolean).join(" ");
  if (row.disabled === "true") return { key: "state_disabled", detail: "" };
  if (status.startsWith("200")) return { key: "state_registered", detail };
  if (!status) return { key: row.type === "register" || row.type === "options" ? "state_unregistered" : "state_none", detail };
  return { key: "state_failed", detail: [status, detail].filter(Boolean).join(" ") };
}

// What deleting the trunk also deletes: its CO lines, its rules in the
// domain's plans and its numbers, as far as the lists tell.
// What a trunk's deletion takes with it, in words.
const deletedText = ({ lines, rules, numbers }) =>
  t("delete_text", { lines: t("co_lines", { n: lines }), rules: t("plan_rules", { n: rules }), numbers: t("numbers", { n: numbers }) });

async function alsoDeleted(d, id) {
  const [lines, numbers, plans] = await Promise.all([
    get(path`/rest/domain/${d}/colines` + query({ size: -1 })).catch(() => []),
    get(path`/rest/domain/${d}/did`).catch(() => ({})),
    readDialPlans(d).catch(() => []),
  ]);
  const rules = await Promise.all((Array.isArray(plans) ? plans : []).filter((p) => p.local).map((p) =>
    get(path`/rest/domain/${d}/edit_dialplan` + query({ dialplan: p.value })).then((x) => x?.dps ?? [], () => [])));
  return {
    lines: (Array.isArray(lines) ? lines : []).filter((l) => String(l.trunk) === String(id)).length,
    rules: rules.flat().filter((r) => String(r.trunk) === String(id)).length,
    numbers: (numbers?.numbers ?? []).filter((n) => String(n.trunk) === String(id)).length,
  };
}

function TrunkList() {
  const d = domain.value;
  const writes = mayWriteTrunks();
  // The types and directions are shown in the fields' words.
  const read = useRead(() => Promise.all([get(path`/rest/domain/${d}/domain_trunks`), loadFieldTexts()])
    .then(([list]) => (Array.isArray(list) ? list : [])), [d],
    { every: pollMs });
  const rows = read.data ?? (read.problem ? [] : null);
  const problem = read.problem;
  const action = useAction({ toasts: true });
  const act = (work, done, ask) => action.run({ ask, work, done, after: read.reload });
  const setDisabled = (row, disabled) => act(
    () => post(path`/rest/domain/${d}/domain_action`, { type: "trunks", action: disabled ? "disable_selected" : "enable_selected", selected: row.id }),
    t(disabled ? "disabled_done" : "enabled_done", { name: row.name }));
  const register = (row) => act(() => get(path`/rest/domain/${d}/domain_trunks` + query({ do: "register", trunk: row.id })),
    t("register_done", { name: row.name }), { title: t("register_title", { name: row.name }), text: t("register_text"), confirm: t("register"),
      danger: false });
  const drop = async (row) => act(() => remove(path`/rest/domain/${d}/domain_trunks` + query({ trunk: row.id })), t("deleted", { name: row.name }),
    { title: t("delete_title", { name: row.name }), text: deletedText(await alsoDeleted(d, row.id)), confirm: t("delete") });
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  const columns = [
    { key: "name", label: t("name"),
      render: (r) => html`<a href=${link("trunks", [String(r.id)])}>${r.name || t("unnamed")}</a>` },
    { key: "owner", label: t("owner"), value: (r) => t(r.own ? (r.global === "true" ? "own_global" : "own") : "other_global") },
    { key: "type", label: t("type"), value: (r) => (r.type ? field("type_" + r.type) : "") },
    { key: "direction", label: t("direction"), value: (r) => field(r.direction === "i" ? "dir_i" : "dir_") },
    { key: "registrar", label: t("registrar"), data: true, value: (r) => r.registrar || r.proxy || "" },
    { key: "state", label: t("state"), value: (r) => { const s = stateOf(r); return t(s.key) + (s.detail ? ` (${s.detail})` : ""); } },
    { key: "charts", label: t("charts"), sort: false, search: false,
      render: (r) => html`<a href=${link("domain-dashboard", [], { trunk: r.id })} aria-label=${t("charts_of", { name: r.name })}>${t("charts")}</a>` },
  ];
  if (writes)
    columns.push({ key: "actions", label: t("actions"), sort: false, search: false,
      render: (r) => (r.own ? html`<span class="row-actions">
        <button type="button" onClick=${() => setDisabled(r, r.disabled !== "true")}>${t(r.disabled === "true" ? "enable_named" : "disable_named", { name: r.name })}</button>
        <button type="button" onClick=${() => register(r)}>${t("register_named", { name: r.name })}</button>
        <button type="button" class="danger" onClick=${() => drop(r)}>${t("delete_named", { name: r.name })}</button>
      </span>` : t("read_only")) });
  return html`<section class="trunks" data-screen="trunks">
    <h1>${t("title")}</h1>
    <${Problem} text=${problem} />
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.id} columns=${columns} empty=${t("none")}
      actions=${writes ? () => html`<a class="button primary" href=${link("trunks", ["new"])}>${t("new")}</a>` : undefined} />
  </section>`;
}

export default function Trunks({ route }) {
  const id = route?.parts?.[0];
  if (id) return html`<${TrunkEditor} key=${id} id=${id === "new" ? null : id} />`;
  return html`<${TrunkList} />`;
}
