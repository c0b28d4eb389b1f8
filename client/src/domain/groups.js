// Permission groups (#/groups, #/groups/ID, #/groups/new): the domain's
// shared groups (/rest/domain/{d}/groups) with their member count and
// scope, and the editor of one: its name, the scope with its accounts,
// the members in order (or every account, "*") and the permissions as
// check boxes, the words from the generated descriptors.  A group is
// deleted, or one member removed from it, after asking.
import { useEffect, useState } from "preact/hooks";
import { AccountPicker } from "../kit/account_picker.js";
import { loadDescriptors } from "../kit/descriptors.js";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { go, link } from "../kit/route.js";
import { errorText, get, path, post, query, remove } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast, toastOutcome } from "../kit/toast.js";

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
  const [rows, setRows] = useState(null);
  const [message, setMessage] = useState("");
  const read = async () => {
    try {
      const list = await get(path`/rest/domain/${d}/groups`);
      const shown = await Promise.all((Array.isArray(list) ? list : []).map(async (g) => {
        const one = await get(path`/rest/domain/${d}/groups` + query({ group: g.id })).catch(() => ({}));
        return { ...g, scope: scopeOf(one.scope).name };
      }));
      setRows(shown);
    } catch (error) {
      setRows([]);
      setMessage(errorText(error));
    }
  };
  useEffect(() => { read(); }, [d]);
  const drop = async (row) => {
    if (!(await confirmAction({ title: t("delete_title", { name: row.name }), confirm: t("delete") }))) return;
    await toastOutcome(() => remove(path`/rest/domain/${d}/groups` + query({ group: row.id })), t("deleted", { name: row.name }));
    read();
  };
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  return html`<section class="groups" data-screen="groups">
    <h1>${t("title")}</h1>
    ${message && html`<p class="message error" role="alert">${message}</p>`}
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

function GroupEditor({ id }) {
  const d = domain.value;
  const [accounts, setAccounts] = useState([]);
  const [words, setWords] = useState([]);
  const [state, setState] = useState(null);
  const [stored, setStored] = useState(null);
  const [message, setMessage] = useState("");
  const read = async () => {
    if (!id) {
      setState({ name: "", scope: "public", scopeAccounts: [], members: [], everybody: false, permissions: [] });
      return;
    }
    try {
      const g = await get(path`/rest/domain/${d}/groups` + query({ group: id }));
      const scope = scopeOf(g.scope);
      setStored(g);
      setState({ name: g.name ?? "", scope: scope.name, scopeAccounts: scope.accounts, members: g.members === "*" ? [] : g.members ?? [],
        everybody: g.members === "*", permissions: g.permissions ?? [] });
    } catch (error) {
      setMessage(errorText(error));
    }
  };
  useEffect(() => {
    get(path`/rest/domain/${d}/users`).then((u) => setAccounts(Array.isArray(u) ? u : []), () => {});
    loadDescriptors().then((ds) => setWords((ds.permissions ?? []).map((p) => p.name)), () => {});
    read();
  }, [d, id]);
  if (!state) return html`<section class="group" data-screen="group"><p role="status">${message || t("loading")}</p></section>`;
  const set = (change) => setState({ ...state, ...change });
  const save = async (e) => {
    e.preventDefault();
    if (!state.name.trim() || /[<>"&]/.test(state.name)) return setMessage(t("name_wrong"));
    try {
      const answer = await post(path`/rest/domain/${d}/groups`, groupBody(id, state));
      setMessage(t("saved", { name: state.name.trim() }));
      if (!id) {
        toast(t("saved", { name: state.name.trim() }));
        return go("groups", [String(answer)]);
      }
      read();
    } catch (error) {
      setMessage(errorText(error));
    }
  };
  const removeMember = async (name) => {
    if (!(await confirmAction({ title: t("remove_title", { name, group: state.name }), confirm: t("remove") }))) return;
    try {
      await remove(path`/rest/domain/${d}/groups` + query({ group: id, member: name }));
      setMessage(t("removed", { name }));
    } catch (error) {
      setMessage(errorText(error));
    }
    read();
  };
  const toggle = (word, on) => set({ permissions: on ? [...state.permissions, word] : state.permissions.filter((p) => p !== word) });
  return html`<section class="group" data-screen="group">
    <p><a href=${link("groups")}>${t("back")}</a></p>
    <h1>${id ? t("edit_title", { name: stored?.name ?? "" }) : t("new")}</h1>
    <form class="form" onSubmit=${save} noValidate>
      <div class="field"><label for="group-name">${t("name")}</label>
        <input id="group-name" value=${state.name} onInput=${(e) => set({ name: e.currentTarget.value })} /></div>
      <fieldset class="group"><legend>${t("scope")}</legend>
        <div class="field"><label for="group-scope">${t("scope_is")}</label>
          <select id="group-scope" value=${state.scope} onChange=${(e) => set({ scope: e.currentTarget.value })}>
            ${scopes.map((s) => html`<option value=${s}>${t("scope_" + s)}</option>`)}</select></div>
        ${(state.scope === "specific" || state.scope === "except") && html`<${AccountPicker} label=${t("scope_accounts")}
          accounts=${accounts} value=${state.scopeAccounts} onChange=${(list) => set({ scopeAccounts: list })} />`}
      </fieldset>
      <fieldset class="group"><legend>${t("members")}</legend>
        <div class="field field-switch"><label for="group-everybody">${t("everybody")}</label>
          <input id="group-everybody" type="checkbox" checked=${state.everybody} onChange=${(e) => set({ everybody: e.currentTarget.checked })} /></div>
        ${!state.everybody && html`<${AccountPicker} label=${t("member")} accounts=${accounts} value=${state.members} ordered
          onChange=${(list) => set({ members: list })} />`}
      </fieldset>
      <fieldset class="group permissions"><legend>${t("permissions")}</legend>
        ${words.map((w) => html`<div class="field field-switch" key=${w}><label for=${"perm-" + w}>${t("perm_" + w)}</label>
          <input id=${"perm-" + w} type="checkbox" checked=${state.permissions.includes(w)} onChange=${(e) => toggle(w, e.currentTarget.checked)} /></div>`)}
      </fieldset>
      <div class="form-end"><button type="submit" class="primary">${t("save")}</button>
        <p class="message" role="status">${message}</p></div>
    </form>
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
