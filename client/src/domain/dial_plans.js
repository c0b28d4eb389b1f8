// Dial plans (#/dial-plans, #/dial-plans/ID): the plans the domain can
// use (/rest/domain/{d}/dialplans: its own and the global ones) with
// whether each is in use; a plan is made by name and deleted after asking
// (not while in use: the server answers "false" then).  The domain's
// default plan ("default_dialplan") and the desk phones' plan ("dp", from
// /rest/domain/{d}/pnp_dialplans/{lang}) are domain settings
// (/rest/domain/{d}/settings).  Writes need "dp_dom_admin".  The editor
// is domain/dial_plan_editor.js.
import { dialPlansChanged } from "../kit/domain_lists.js";
import { choicesOf } from "../kit/fields.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { go, link } from "../kit/route.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { domain, language } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import DialPlanEditor from "./dial_plan_editor.js";
import { mayWritePlans } from "./dial_plan_rules.js";

const t = textsOf("domain.dial_plans");

// What is wrong with a typed plan name (a text key, "" when nothing is).
export function nameProblem(name, plans) {
  const typed = String(name ?? "").trim();
  if (!typed) return "name_empty";
  if (/[<>"'&]/.test(typed)) return "name_markup";
  if (plans.some((p) => p.local && p.name === typed)) return "name_taken";
  return "";
}

// The two plan settings of the domain, as the form shows them.
const planSettings = (s) => ({ default_dialplan: s?.default_dialplan ?? "", dp: s?.dp ?? "" });

function Defaults({ plans }) {
  const d = domain.value;
  const settings = useRead(() => get(path`/rest/domain/${d}/settings`).then(planSettings, () => ({})), [d]);
  const phonePlans = useRead(() => get(path`/rest/domain/${d}/pnp_dialplans/${language.value}`)
    .then((l) => (Array.isArray(l) ? l : []).map((p) => ({ name: p.name, value: p.id })), () => []), [d]).data ?? [];
  const stored = settings.data;
  if (!stored) return null;
  const fields = [
    { name: "default_dialplan", kind: "choice", label: t("default_plan"), choices: choicesOf(plans.map((p) => ({ name: p.name, value: p.value })), stored.default_dialplan, t("no_plan")) },
    { name: "dp", kind: "choice", label: t("phone_plan"), choices: choicesOf(phonePlans, stored.dp, t("phone_plan_default")) },
  ];
  const save = async (changes) => {
    await post(path`/rest/domain/${d}/settings`, changes);
    settings.setData(planSettings(await get(path`/rest/domain/${d}/settings`)));
    return t("defaults_saved");
  };
  return html`<${Form} groups=${[{ legend: t("defaults"), fields }]} stored=${stored} onSave=${save} />`;
}

function PlanList() {
  const d = domain.value;
  const writes = mayWritePlans();
  const action = useAction();
  const read = useRead(() => get(path`/rest/domain/${d}/dialplans`).then((l) => (Array.isArray(l) ? l : [])), [d]);
  const rows = read.data ?? (read.problem ? [] : null);
  const create = async ({ name }) => {
    const typed = name.trim();
    let id;
    try {
      id = await post(path`/rest/domain/${d}/dialplans`, { name: typed });
    } catch (error) {
      read.reload();
      if (error?.status === 404) throw new FieldProblem("name", t("name_taken"));
      throw error;
    }
    dialPlansChanged(d);
    toast(t("created", { name: typed }));
    go("dial-plans", [String(id)]);
    return false;
  };
  const drop = (row) => {
    if (row.inuse) return action.setOutcome({ text: t("in_use", { name: row.name }) });
    action.run({ ask: { title: t("delete_title", { name: row.name }), confirm: t("delete") },
      work: async () => {
        if ((await remove(path`/rest/domain/${d}/dialplans` + query({ id: row.value }))) === false) throw new Error(t("in_use", { name: row.name }));
        dialPlansChanged(d);
      },
      done: t("deleted", { name: row.name }), after: read.reload });
  };
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  const columns = [
    { key: "name", label: t("name"), render: (r) => (r.name ? html`<a href=${link("dial-plans", [String(r.value)])} translate=${false}>${r.name}</a>`
      : html`<a href=${link("dial-plans", [String(r.value)])}>${t("unnamed")}</a>`) },
    { key: "scope", label: t("scope"), value: (r) => t(r.local ? (r.global ? "own_global" : "own") : "global") },
    { key: "inuse", label: t("used"), value: (r) => t(r.inuse ? "yes" : "no") },
  ];
  if (writes)
    columns.push({ key: "actions", label: t("actions"), sort: false, search: false,
      render: (r) => (r.local ? html`<button type="button" class="danger" aria-disabled=${r.inuse ? "true" : undefined}
        onClick=${() => drop(r)}>${t("delete_named", { name: r.name })}</button>` : "") });
  const nameField = { name: "name", kind: "text", label: t("new_name"), check: (v) => { const p = nameProblem(v, rows); return p && "domain.dial_plans." + p; } };
  return html`<section class="dial-plans" data-screen="dial-plans">
    <h1>${t("title")}</h1>
    <${Problem} text=${read.problem} />
    <${Outcome} of=${action} />
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.value} columns=${columns} empty=${t("none")} />
    ${writes && html`<${Form} sends="all" className="form inline" groups=${[{ fields: [{ ...nameField, required: true, missing: "domain.dial_plans.name_empty" }] }]}
      submitLabel=${t("create")} onSave=${create} />`}
    ${writes && html`<${Defaults} plans=${rows} />`}
  </section>`;
}

export default function DialPlans({ route }) {
  const id = route?.parts?.[0];
  if (id) return html`<${DialPlanEditor} key=${id} id=${id} />`;
  return html`<${PlanList} />`;
}
