// "Contacts" (#/contacts, #/contacts/GROUP): the accounts the domain
// shows the user (/rest/user/{a}/accounts, read in pages of 100 until a
// short one), or the members of one group (?group=ID), searched and paged
// in the browser.  The extensions of the page shown have a busy lamp
// (kit/lamps.js: "blf" add and sub, "blf" events) and the chat presence;
// each row dials (phone/dial.js) or opens a chat.  The groups are those
// of /rest/user/{a}/groups the user may see; the user's own private
// groups are made, changed (name and members, in order) and deleted
// here, each write read back.
import { useEffect, useState } from "preact/hooks";
import { Dialog } from "../kit/dialog.js";
import { accountWords } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Lamp, useLamps } from "../kit/lamps.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { Problem, useAction, useRead } from "../kit/read.js";
import { go, link } from "../kit/route.js";
import { filterRows, pageCount, pageOf } from "../kit/rows.js";
import { SearchBox } from "../kit/search_box.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { callNumber } from "../phone/dial.js";

const t = textsOf("user.contacts");
const pageSize = 25;
const serverPage = 100;
const mostPages = 100;

// Every account of the list: pages of `serverPage` until a short one.
export async function readAll(readPage) {
  const all = [];
  for (let page = 1; page <= mostPages; page++) {
    const rows = await readPage(page, serverPage);
    if (!Array.isArray(rows)) break;
    all.push(...rows);
    if (rows.length < serverPage) break;
  }
  return all;
}

// The body that writes a private group: its name and members in order.
export function groupBody(id, name, members) {
  const body = { name: name.trim(), members };
  return id ? { id: Number(id), ...body } : body;
}

function GroupDialog({ url, group, accounts, onClose }) {
  const fields = [
    { name: "name", kind: "text", label: t("group_name"), required: true, missing: "user.contacts.name_missing" },
    { name: "members", kind: "accounts", label: t("members"), accounts, ordered: true },
  ];
  const stored = { name: group?.name ?? "", members: (group?.members ?? []).join(" ") };
  const save = async (values) => {
    const members = accountWords(values.members);
    const id = Number(await post(url, groupBody(group?.id, values.name, members)));
    const kept = await get(url + query({ group: id }));
    const same = kept?.name === values.name.trim() && JSON.stringify(kept?.members) === JSON.stringify(members);
    toast(same ? t("group_saved", { name: values.name.trim() }) : t("group_not_saved"), same ? "info" : "error");
    onClose(id);
    return false;
  };
  return html`<${Dialog} open=${true} title=${group ? t("change_title", { name: group.name }) : t("new_title")} onClose=${() => onClose(null)}>
    <${Form} sends="all" groups=${[{ fields }]} stored=${stored} submitLabel=${t("save")} onSave=${save}
      onCancel=${() => onClose(null)} cancelLabel=${t("close")} />
  <//>`;
}

export default function Contacts({ route }) {
  const base = path`/rest/user/${ownAddress.value}`;
  const groupId = route?.parts?.[0] ?? "";
  const [typed, setTyped] = useState("");
  const [page, setPage] = useState(1);
  const [editing, setEditing] = useState(null);
  const [version, setVersion] = useState(0);
  const action = useAction({ toasts: true });
  const groupsRead = useRead(() => get(base + "/groups").then((g) => (Array.isArray(g) ? g : [])), [base, version]);
  const everyone = useRead(() => readAll((p, size) => get(base + "/accounts" + query({ page: p, size }))).catch(() => []),
    [base, version]).data ?? [];
  const members = useRead(() => (groupId ? get(base + "/accounts" + query({ group: groupId })).then((r) => (Array.isArray(r) ? r : []))
    : Promise.resolve(null)), [base, groupId, version]);
  useEffect(() => setPage(1), [base, groupId]);
  const groups = groupsRead.data ?? [];
  const rows = groupId ? members.data ?? (members.problem ? [] : null) : null;
  const problem = groupsRead.problem || (groupId ? members.problem : "");

  const listed = groupId ? rows ?? [] : everyone;
  const columns = [
    { key: "name", label: t("number") },
    { key: "displayname", label: t("name") },
    { key: "lamp", label: t("state"), search: false, render: (r) => (r.type === "extensions" ? html`<${Lamp} state=${lamps[r.name]} />` : kindText(r.type)) },
    { key: "chat", label: t("chat"), search: false, render: (r) => (online(r) ? t("online") : "") },
    { key: "department", label: t("department") },
    { key: "actions", label: t("actions"), search: false, render: (r) => html`<span class="row-actions">
      <button type="button" onClick=${() => dial(r)} aria-label=${t("dial_named", { name: shownName(r) })}>${t("dial")}</button>
      ${r.type === "extensions" && html`<a class="button" href=${link("chat", [r.name])}
        aria-label=${t("chat_named", { name: shownName(r) })}>${t("chat_with")}</a>`}</span>` },
  ];
  const found = filterRows(listed, typed, columns);
  const shown = pageOf(found, page, pageSize).rows;
  const lamps = useLamps(shown.filter((r) => r.type === "extensions").map((r) => r.name));
  const online = (r) => (lamps[r.name]?.chat ?? r.chatstatus === "online") === true;
  const kindText = (type) => t("kind_" + (["acds", "hunts", "attendants", "conferences", "ivrnodes", "hoots", "srvflags", "orbits", "callingcards"].includes(type) ? type : "other"));
  const dial = (r) => action.run({ work: async () => {
    const call = await callNumber(r.name);
    if (call.refused) throw new Error(call.refused);
    return call;
  }, done: (call) => (call.where === "phones" ? t("calling", { name: shownName(r) }) : "") });

  const group = groups.find((g) => String(g.id) === groupId);
  const drop = () => action.run({
    ask: { title: t("delete_title", { name: group.name }), confirm: t("delete_group") },
    work: async () => {
      await remove(base + "/groups" + query({ group: group.id }));
      if ((await get(base + "/groups")).some((g) => g.id === group.id)) throw new Error(t("group_not_deleted"));
    },
    done: t("group_deleted", { name: group.name }),
    after: () => {
      go("contacts");
      setVersion((v) => v + 1);
    },
  });
  const change = async () => {
    const one = await get(base + "/groups" + query({ group: group.id })).catch(() => null);
    setEditing({ id: group.id, name: one?.name ?? group.name, members: Array.isArray(one?.members) ? one.members : [] });
  };

  return html`<section class="contacts" data-screen="contacts">
    <h1>${t("title")}</h1>
    <div class="contacts-tools">
      <div class="field"><label for="contacts-group">${t("group")}</label>
        <select id="contacts-group" value=${groupId} onChange=${(e) => go("contacts", e.currentTarget.value ? [e.currentTarget.value] : [])}>
          <option value="">${t("everyone")}</option>
          ${groups.map((g) => html`<option key=${g.id} value=${String(g.id)}>${g.owner ? t("own_group", { name: g.name }) : g.name}</option>`)}
        </select></div>
      <${SearchBox} label=${t("search")} submitLabel=${t("find")} live onSearch=${(text) => { setTyped(text); setPage(1); }} />
      <span class="row-actions">
        <button type="button" onClick=${() => setEditing("new")}>${t("new_group")}</button>
        ${group?.owner && html`<button type="button" onClick=${change}>${t("change_group")}</button>
          <button type="button" class="danger" onClick=${drop}>${t("delete_group")}</button>`}
      </span>
    </div>
    <${Problem} text=${problem} />
    ${groupId && rows === null ? html`<p class="note">${t("reading")}</p>`
      : html`<${List} label=${t("title")} rows=${shown} rowKey=${(r) => r.name} columns=${columns} sortedBy="name" empty=${t("empty")}
          paged=${{ page, pages: pageCount(found.length, pageSize), total: found.length, onPage: setPage }} />`}
    ${editing && html`<${GroupDialog} url=${base + "/groups"} group=${editing === "new" ? null : editing} accounts=${everyone}
      onClose=${(id) => {
        setEditing(null);
        if (id === null) return;
        setVersion((v) => v + 1);
        go("contacts", [String(id)]);
      }} />`}
  </section>`;
}

function shownName(r) {
  return partyText({ name: r.displayname ?? "", number: r.name });
}
