// Accounts: a tab per kind of account with its list (search, sort,
// paging, selection), and for extensions the editor
// (#/accounts/extensions/NAME/TAB, domain/extension.js); a row of another
// kind opens that kind's editor (#/call-objects/KIND/NAME).  Creating,
// deleting and the CSV import are offered while the session may create
// accounts (a system administrator, or "ac_dom_admin" not "false"); the
// bulk actions and the CSV export always.  Lists are read whole and again
// after every write.
import { useState } from "preact/hooks";
import { accountsChanged, wholeName } from "../kit/domain_lists.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { go, link } from "../kit/route.js";
import { domain, kind as sessionKind, visibility } from "../kit/state.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";
import { accountKinds, kindOf, readKind } from "./account_kinds.js";
import { BulkActions, DeleteSelected } from "./accounts_bulk.js";
import { CsvExport, CsvImport } from "./accounts_csv.js";
import { NewAccounts, NewExtension } from "./accounts_new.js";
import { laidOutKinds } from "./call_object_layouts.js";
import Extension from "./extension.js";

const t = textsOf("domain.accounts");
const kt = textsOf("domain.account_kinds");

export function mayCreate() {
  const v = visibility.value?.ac_dom_admin;
  return sessionKind.value === "admin" || !(v === false || v === "false");
}

// Where a row of the kind opens: the extension editor, a call-object
// editor, or nowhere (null).
export function editorLink(kind, name) {
  if (kind === "extensions") return link("accounts", ["extensions", name]);
  return laidOutKinds.includes(kind) ? link("call-objects", [kind, name]) : null;
}

// The columns of a kind's list; extensions show their state.
function columnsOf(kind) {
  const name = { key: "name", label: t("name"), render: (row) => {
    const to = editorLink(kind, row.name);
    return to ? html`<a href=${to}>${row.name}</a>` : row.name;
  } };
  // An extension's display name is its first and last name as the
  // domain's name format joins them (the users' list); one without either
  // shows none rather than its number again.
  const shown = { key: "displayname", label: t("display_name"), data: true, value: wholeName };
  const aliases = { key: "aliases", label: t("aliases"), data: true,
    value: (row) => (row.aliases ?? row.alias ?? []).filter((a) => a !== row.name).join(", ") };
  if (kind !== "extensions") return [name, shown, aliases];
  return [name, shown, aliases,
    { key: "disabled", label: t("state"), value: (row) => (row.disabled === "true" ? t("disabled") : t("enabled")) },
    { key: "regs", label: t("registrations") },
    { key: "dnd", label: t("dnd"), value: (row) => (row.dnd ? t("on") : "") },
    { key: "cfa", label: t("forwarding") },
    { key: "weak", label: t("weak"), value: (row) => weakMarks(row).join(", ") }];
}

// The "weak" marks of an extension: one per secure_* member that is false.
export function weakMarks(row) {
  return [["secure_sip_pass", "weak_sip"], ["secure_web_pass", "weak_web"], ["secure_pin", "weak_pin"]]
    .filter(([member]) => row[member] === false).map(([, key]) => t(key));
}

function KindList({ kind }) {
  const d = domain.value;
  const [selection, setSelection] = useState(new Set());
  const read = useRead(() => readKind(d, kind), [d, kind]);
  // A write changes the domain's accounts, which other pieces show too.
  const reload = () => {
    accountsChanged(d);
    return read.reload();
  };
  // After an action the selection starts anew.
  const done = () => {
    setSelection(new Set());
    return reload();
  };
  const rows = read.data ?? (read.problem ? [] : null);
  if (rows === null) return html`<p role="status">${t("loading")}</p>`;
  const create = mayCreate();
  const table = kindOf(kind).table;
  const actions = (keys) => html`<div class="list-actions">
    ${create && (kind === "extensions" ? html`<${NewExtension} onDone=${reload} />` : html`<${NewAccounts} kind=${kind} table=${table} onDone=${reload} />`)}
    ${create && kind === "extensions" && html`<${CsvImport} onDone=${reload} />`}
    ${kind === "extensions" && html`<${CsvExport} rows=${rows} />`}
    ${create && html`<${DeleteSelected} names=${keys} onDone=${done} />`}
    ${kind === "extensions" && html`<${BulkActions} names=${keys} onDone=${done} />`}
  </div>`;
  return html`<div class="kind-list">
    <${Problem} text=${read.problem} />
    <${List} label=${kt(kind)} rows=${rows} rowKey=${(r) => r.name} columns=${columnsOf(kind)} selectable sortedBy="name"
      selection=${selection} onSelection=${setSelection} actions=${actions} empty=${t("none")} />
  </div>`;
}

export default function Accounts({ route }) {
  const parts = route?.parts ?? [];
  const kind = kindOf(parts[0]) ? parts[0] : "extensions";
  if (kind === "extensions" && parts[1])
    return html`<${Extension} key=${parts[1]} name=${parts[1]} tab=${parts[2]} />`;
  return html`<section class="accounts" data-screen="accounts">
    <h1>${t("title")}</h1>
    <${Tabs} label=${t("kinds")} selected=${kind} onSelect=${(id) => go("accounts", [id])}
      tabs=${accountKinds.map((k) => ({ id: k.kind, label: kt(k.kind), render: () => html`<${KindList} key=${k.kind} kind=${k.kind} />` }))} />
  </section>`;
}
