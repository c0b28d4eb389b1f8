// Dial plans (#/dial-plans, #/dial-plans/ID): the plans the domain can
// use (/rest/domain/{d}/dialplans: its own and the global ones) with
// whether each is in use; a plan is made by name and deleted after asking
// (not while in use: the server answers "false" then).  The domain's
// default plan ("default_dialplan") and the desk phones' plan ("dp", from
// /rest/domain/{d}/pnp_dialplans/{lang}) are domain settings
// (/rest/domain/{d}/settings).  Writes need "dp_dom_admin".  The editor
// is domain/dial_plan_editor.js.
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { choicesOf } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { go, link } from "../kit/route.js";
import { errorText, get, path, post, query, remove } from "../kit/server.js";
import { domain, language, visibility } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import DialPlanEditor from "./dial_plan_editor.js";

const t = textsOf("domain.dial_plans");

export const mayWritePlans = () => !["false", false].includes(visibility.value?.dp_dom_admin);

// What is wrong with a typed plan name (a text key, "" when nothing is).
export function nameProblem(name, plans) {
  const typed = String(name ?? "").trim();
  if (!typed) return "name_empty";
  if (/[<>"'&]/.test(typed)) return "name_markup";
  if (plans.some((p) => p.local && p.name === typed)) return "name_taken";
  return "";
}

function Defaults({ plans }) {
  const d = domain.value;
  const [stored, setStored] = useState(null);
  const [phonePlans, setPhonePlans] = useState([]);
  useEffect(() => {
    get(path`/rest/domain/${d}/settings`).then((s) => setStored({ default_dialplan: s?.default_dialplan ?? "", dp: s?.dp ?? "" }), () => setStored({}));
    get(path`/rest/domain/${d}/pnp_dialplans/${language.value}`).then((l) => setPhonePlans((Array.isArray(l) ? l : []).map((p) => ({ name: p.name, value: p.id }))), () => {});
  }, [d]);
  if (!stored) return null;
  const fields = [
    { name: "default_dialplan", kind: "choice", label: t("default_plan"), choices: choicesOf(plans.map((p) => ({ name: p.name, value: p.value })), stored.default_dialplan, t("no_plan")) },
    { name: "dp", kind: "choice", label: t("phone_plan"), choices: choicesOf(phonePlans, stored.dp, t("phone_plan_default")) },
  ];
  const save = async (changes) => {
    await post(path`/rest/domain/${d}/settings`, changes);
    const again = await get(path`/rest/domain/${d}/settings`);
    setStored({ default_dialplan: again?.default_dialplan ?? "", dp: again?.dp ?? "" });
    return t("defaults_saved");
  };
  return html`<${Form} groups=${[{ legend: t("defaults"), fields }]} stored=${stored} onSave=${save} />`;
}

function PlanList() {
  const d = domain.value;
  const writes = mayWritePlans();
  const [rows, setRows] = useState(null);
  const [name, setName] = useState("");
  const [problem, setProblem] = useState("");
  const [message, setMessage] = useState("");
  const read = async () => {
    try {
      const list = await get(path`/rest/domain/${d}/dialplans`);
      setRows(Array.isArray(list) ? list : []);
    } catch (error) {
      setMessage(errorText(error));
      setRows((r) => r ?? []);
    }
  };
  useEffect(() => { read(); }, [d]);
  const create = async (e) => {
    e.preventDefault();
    const found = nameProblem(name, rows);
    setProblem(found ? t(found) : "");
    if (found) return;
    try {
      const id = await post(path`/rest/domain/${d}/dialplans`, { name: name.trim() });
      toast(t("created", { name: name.trim() }));
      go("dial-plans", [String(id)]);
    } catch (error) {
      setProblem(error?.status === 404 ? t("name_taken") : errorText(error));
      read();
    }
  };
  const drop = async (row) => {
    if (row.inuse) return setMessage(t("in_use", { name: row.name }));
    if (!(await confirmAction({ title: t("delete_title", { name: row.name }), confirm: t("delete") }))) return;
    try {
      const done = await remove(path`/rest/domain/${d}/dialplans` + query({ id: row.value }));
      setMessage(done === false ? t("in_use", { name: row.name }) : t("deleted", { name: row.name }));
    } catch (error) {
      setMessage(errorText(error));
    }
    read();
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
  return html`<section class="dial-plans" data-screen="dial-plans">
    <h1>${t("title")}</h1>
    <p class="message" role="status">${message}</p>
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.value} columns=${columns} empty=${t("none")} />
    ${writes && html`<form class="form inline" onSubmit=${create} noValidate>
      <div class="field"><label for="plan-name">${t("new_name")}</label>
        <input id="plan-name" value=${name} onInput=${(e) => setName(e.currentTarget.value)}
          aria-invalid=${problem ? "true" : undefined} aria-describedby=${problem ? "plan-name-problem" : undefined} />
        ${problem && html`<span id="plan-name-problem" class="problem" role="alert">${problem}</span>`}</div>
      <div class="form-end"><button type="submit" class="primary">${t("create")}</button></div>
    </form>`}
    ${writes && html`<${Defaults} plans=${rows} />`}
  </section>`;
}

export default function DialPlans({ route }) {
  const id = route?.parts?.[0];
  if (id) return html`<${DialPlanEditor} key=${id} id=${id} />`;
  return html`<${PlanList} />`;
}
