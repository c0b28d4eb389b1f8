// Administrators, system or domain: the list, one's form (the name, fixed
// once made, e-mail, phone, the addresses it may sign in from, and a new
// password typed twice, checked by the server's strength rules before
// anything is sent), a change, and deletion after asking.  The fields are
// the descriptors of the "admins" table; the password goes only when
// typed.  The screen gives the writes (`onAdd`, `onChange`, `onDelete`),
// which read back and throw an Error with the text to show when the
// server did not keep what was sent.
import { useState } from "preact/hooks";
import { pick } from "../kit/descriptors.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { passwordProblem, retyped } from "../kit/password.js";
import { Outcome, useAction } from "../kit/read.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.admin_form");

export const nameCheck = (v) => (v.includes("@") ? "shared.admin_form.no_at" : "");

// The fields of the form: the table's contact columns with labels, the
// name only for a new administrator, and the password twice.
export function adminFields(columns, { isNew, policy }) {
  const [name, email, phone, adr, password] = pick(columns, ["name", "email", "phone", "adr", "password"]);
  const typed = { ...password, kind: "text", type: "password" };
  return [
    ...(isNew ? [{ ...name, label: t("name"), required: true, check: nameCheck }] : []),
    { ...email, label: t("email") },
    { ...phone, label: t("phone") },
    { ...adr, label: t("adr") },
    { ...typed, label: isNew ? t("password") : t("new_password"), required: isNew,
      check: (v) => passwordProblem(policy, v) },
    { ...typed, name: "password_again", label: t("password_again") },
  ];
}

// The members to send for `changes` of the administrator `stored`: every
// contact column (the server stores each one it is sent, and empty for
// one it is not), the name, and the password when typed.  Throws the
// second password field's refusal when the two differ.
export function adminMembers(stored, changes) {
  const { password_again: again = "", ...rest } = changes;
  retyped(rest.password, again, "password_again");
  return { name: stored.name ?? "", email: stored.email ?? "", phone: stored.phone ?? "", adr: stored.adr ?? "", ...rest };
}

// The rows to write when `name` is deleted: every other administrator
// with its contact data (no password: each keeps its own).
export function listWithout(rows, name) {
  return rows.filter((r) => r.name !== name).map(({ name: n, email, phone, adr }) => ({ name: n, email, phone, adr }));
}

// The text of a write the read-back shows did not hold ("" when it did).
export function notSavedText(sent, found) {
  if (found && ["email", "phone", "adr"].every((k) => (found[k] ?? "") === (sent[k] ?? ""))) return "";
  return sent.password ? t("weak_not_saved") : t("not_saved");
}

export function AdminEditor({ label, columns, rows, policy, onAdd, onChange, onDelete }) {
  const [editing, setEditing] = useState(null);
  const [added, setAdded] = useState({ count: 0, text: "" });
  const action = useAction();
  const stored = rows.find((r) => r.name === editing);
  const add = async (changes) => {
    const sent = adminMembers({}, changes);
    await onAdd(sent);
    const text = t("added", { name: sent.name });
    setAdded({ count: added.count + 1, text });
    return text;
  };
  const change = async (changes) => {
    const sent = adminMembers(stored, changes);
    await onChange(sent);
    return t("changed", { name: sent.name });
  };
  const remove = (name) => action.run({ ask: { title: t("delete_title", { name }), confirm: t("delete") }, work: async () => {
    const gone = await onDelete(name);
    setEditing(null);
    if (!gone) throw new Error(t("still_there", { name }));
  }, done: t("deleted", { name }) });
  const listColumns = [
    { key: "name", label: t("name") }, { key: "email", label: t("email") }, { key: "phone", label: t("phone") },
    { key: "adr", label: t("adr") },
  ];
  return html`<div class="admins">
    <${List} label=${label} rows=${rows} rowKey=${(r) => r.name} columns=${listColumns} onOpen=${(r) => setEditing(r.name)} />
    <${Outcome} of=${action} />
    ${stored && html`<div key=${"edit-" + editing}>
      <${Form} groups=${[{ legend: t("change", { name: editing }), fields: adminFields(columns, { isNew: false, policy }) }]}
        stored=${stored} onSave=${change} />
      <div class="form-end">
        <button type="button" class="danger" onClick=${() => remove(editing)}>${t("delete_named", { name: editing })}</button>
        <button type="button" onClick=${() => setEditing(null)}>${t("close")}</button>
      </div></div>`}
    <${Form} key=${"new-" + added.count} groups=${[{ legend: t("new"), fields: adminFields(columns, { isNew: true, policy }) }]}
      onSave=${add} submitLabel=${t("add")} />
    <p class="message" role="status">${added.text}</p>
  </div>`;
}
