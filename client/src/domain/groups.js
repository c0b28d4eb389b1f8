// Permission groups (#/groups, #/groups/ID, #/groups/new): the domain's
// shared groups (/rest/domain/{d}/groups) with their member count and
// scope, and the editor of one: its name, the scope with its accounts,
// the members in order (or every account, "*") and the permissions as
// check boxes, the words from the generated descriptors.  A group is
// deleted, or one member removed from it, after asking.
import { loadDescriptors } from "../kit/descriptors.js";
import { useAccounts } from "../kit/domain_lists.js";
import { accountWords } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { go, link } from "../kit/route.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";

const t = textsOf("domain.groups");
export const scopes = ["public", "specific", "except", "group"];

// The scope of an answer ("public" or { name, accounts }) as { name, accounts }.
export function scopeOf(answer) {
  if (answer && typeof answer === "object") return { name: answer.name, accounts: answer.accounts ?? [] };
  return { name: scopes.includes(answer) ? answer : "group", accounts: [] };
}

// The body that writes the editor's state.
export function groupBody(id, state) {
  const scope = state.scope === "specific" || state.scope === "except" ? { name: state.scope, accounts: state.scopeAccounts } : state.scope;
  const body = { name: state.name.trim(), scope, members: state.everybody ? "*" : state.members, permissions: state.permissions };
  return id ? { id: Number(id), ...body } : body;
}

function GroupList() {
  const d = domain.value;
  const action = useAction({ toasts: true });
  const read = useRead(async () => {
    const list = await get(path`/rest/domain/${d}/groups`);
    return Promise.all((Array.isArray(list) ? list : []).map(async (g) => {
      const one = await get(path`/rest/domain/${d}/groups` + query({ group: g.id })).catch(() => ({}));
      return { ...g, scope: scopeOf(one.scope).name };
    }));
  }, [d]);
  const drop = (row) => action.run({ ask: { title: t("delete_title", { name: row.name }), confirm: t("delete") },
    work: () => remove(path`/rest/domain/${d}/groups` + query({ group: row.id })), done: t("deleted", { name: row.name }),
    after: read.reload });
  const rows = read.data ?? (read.problem ? [] : null);
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  return html`<section class="groups" data-screen="groups">
    <h1>${t("title")}</h1>
    <${Problem} text=${read.problem} />
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.id} empty=${t("none")}
      columns=${[
        { key: "name", label: t("name"), render: (r) => html`<a href=${link("groups", [String(r.id)])}>${r.name}</a>` },
        { key: "members", label: t("members"), value: (r) => (r.members === "*" ? t("everybody") : r.members) },
        { key: "scope", label: t("scope"), value: (r) => t("scope_" + r.scope) },
        { key: "delete", label: t("actions"), sort: false, search: false,
          render: (r) => html`<button type="button" class="danger" onClick=${() => drop(r)}>${t("delete_named", { name: r.name })}</button>` },
      ]}
      actions=${() => html`<a class="button primary" href=${link("groups", ["new"])}>${t("new")}</a>`} />
  </section>`;
}

// The editor's values of a stored group ("" for a new one), and the
// state that groupBody writes from the values.
const permField = (word) => "perm_" + word;
function valuesOfGroup(g, words) {
  const scope = scopeOf(g?.scope ?? "public");
  const values = { name: g?.name ?? "", scope: scope.name, scope_accounts: scope.accounts.join(" "),
    everybody: String(g?.members === "*"), members: g?.members === "*" ? "" : (g?.members ?? []).join(" ") };
  for (const w of words) values[permField(w)] = String((g?.permissions ?? []).includes(w));
  return values;
}
function stateOfValues(v, words) {
  return { name: v.name, scope: v.scope, scopeAccounts: accountWords(v.scope_accounts), members: accountWords(v.members),
    everybody: v.everybody === "true", permissions: words.filter((w) => v[permField(w)] === "true") };
}

function GroupEditor({ id }) {
  const d = domain.value;
  const { accounts } = useAccounts(d);
  const words = useRead(() => loadDescriptors().then((ds) => (ds.permissions ?? []).map((p) => p.name), () => []), []).data;
  const read = useRead(() => (id ? get(path`/rest/domain/${d}/groups` + query({ group: id })) : Promise.resolve(null)), [d, id]);
  const action = useAction();
  const stored = read.data;
  if (!words || (id && !stored)) return html`<section class="group" data-screen="group"><p role="status">${read.problem || t("loading")}</p></section>`;
  const groups = (v) => {
    const scope = v.scope;
    const everybody = v.everybody === "true";
    return [
      { fields: [{ name: "name", kind: "text", label: t("name"), required: true,
        check: (x) => (/[<>"&]/.test(x) ? "domain.groups.name_wrong" : "") }] },
      { legend: t("scope"), fields: [
        { name: "scope", kind: "choice", label: t("scope_is"), choices: scopes.map((x) => ({ value: x, label: t("scope_" + x) })) },
        ...(scope === "specific" || scope === "except" ? [{ name: "scope_accounts", kind: "accounts", label: t("scope_accounts"), accounts }] : []),
      ] },
      { legend: t("members"), fields: [
        { name: "everybody", kind: "switch", label: t("everybody") },
        ...(everybody ? [] : [{ name: "members", kind: "accounts", label: t("member"), accounts, ordered: true }]),
      ] },
      { legend: t("permissions"), className: "permissions", fields: words.map((w) => ({ name: permField(w), kind: "switch", label: t("perm_" + w) })) },
    ];
  };
  const save = async (values) => {
    const state = stateOfValues(values, words);
    const answer = await post(path`/rest/domain/${d}/groups`, groupBody(id, state));
    if (!id) {
      toast(t("saved", { name: state.name.trim() }));
      go("groups", [String(answer)]);
      return false;
    }
    read.reload();
    return t("saved", { name: state.name.trim() });
  };
  const removeMember = (name) => action.run({ ask: { title: t("remove_title", { name, group: stored.name }), confirm: t("remove") },
    work: () => remove(path`/rest/domain/${d}/groups` + query({ group: id, member: name })), done: t("removed", { name }),
    after: read.reload });
  return html`<section class="group" data-screen="group">
    <p><a href=${link("groups")}>${t("back")}</a></p>
    <h1>${id ? t("edit_title", { name: stored?.name ?? "" }) : t("new")}</h1>
    <${Form} sends="all" groups=${groups} stored=${valuesOfGroup(stored, words)} submitLabel=${t("save")} onSave=${save} />
    <${Outcome} of=${action} />
    ${id && !stored?.members?.includes?.("*") && Array.isArray(stored?.members) && stored.members.length > 0 && html`<h2>${t("stored_members")}</h2>
      <ul class="stored-members">${stored.members.map((m) => html`<li key=${m}>${m}
        <button type="button" onClick=${() => removeMember(m)}>${t("remove_named", { name: m })}</button></li>`)}</ul>`}
  </section>`;
}

export default function Groups({ route }) {
  const id = route?.parts?.[0];
  if (id === "new") return html`<${GroupEditor} key="new" id=${null} />`;
  if (id) return html`<${GroupEditor} key=${id} id=${id} />`;
  return html`<${GroupList} />`;
}
