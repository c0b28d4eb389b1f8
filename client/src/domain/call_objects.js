// Call objects: the domain's auto attendants, IVR nodes, hunt and agent groups and conference rooms, each opening its editor
// (`#/call-objects/KIND/NAME`, KIND the name of the kind's list), read and written as one account by
// /rest/domain/{d}/user_settings/{account}.  The editor's fields come
// from the kind's layout (domain/call_object_layouts.js) over the
// generated columns; a save sends only the changed fields, as strings,
// reads the account again and names any field the server did not keep;
// a PIN is write-only and checked against the domain's PIN rule first.
// Prompts and announcements are resources of their own (domain/prompts.js);
// an IVR node and a hunt group have their dial tests (domain/dial_check.js),
// an agent group its outbound list and report e-mail (domain/outbound_list.js,
// domain/report_email.js), a paging group its messages and "Page now"
// (domain/page_messages.js),
// a conference room its read-only schedules (domain/conference_schedules.js).
// Members, destinations and flags are picked from the domain's accounts
// by the kit's fields; the redirection rules ("flag" and "night") are one
// grid (kit/redirect_rules.js).
import { loadDescriptors } from "../kit/descriptors.js";
import { useAccounts } from "../kit/domain_lists.js";
import { checkStored } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { go, link } from "../kit/route.js";
import { get, path, post, query } from "../kit/server.js";
import { pinProblem } from "../kit/password.js";
import { withRedirectRules } from "../kit/redirect_rules.js";
import { domain, visibility } from "../kit/state.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";
import { groupsOf, idChoices, idSources, laidOutKinds, layoutOf, sourcesOf, tableOf, tabsOf } from "./call_object_layouts.js";
import { ConferenceSchedules } from "./conference_schedules.js";
import { DialCheck } from "./dial_check.js";
import { OutboundList } from "./outbound_list.js";
import { PageMessages } from "./page_messages.js";
import { Prompts } from "./prompts.js";
import { ReportEmail } from "./report_email.js";

const t = textsOf("domain.call_objects");
const lt = textsOf("domain.call_object_layouts");
const kt = textsOf("domain.account_kinds");

// A member of a list row as text: names joined, a switch in words.
function listCell(value) {
  if (Array.isArray(value)) return value.join(" ");
  if (typeof value === "boolean") return value ? t("yes") : t("no");
  return String(value ?? "");
}

function KindList({ kind }) {
  const read = useRead(() => get(path`/rest/domain/${domain.value}/${kind}` + query({ size: -1 })), []);
  const rows = read.data;
  const columns = [
    { key: "name", label: t("name"), render: (row) => html`<a href=${link("call-objects", [kind, row.name])}>${row.name}</a>` },
    { key: "display", label: t("display"), data: true, value: (row) => row.display ?? row.displayname ?? "" },
    ...(layoutOf(kind).listColumns ?? []).map(([key, item]) => ({ key, label: t(item),
      value: (row) => listCell(row[key]) })),
  ];
  return html`<${Problem} text=${read.problem} />
    <h2>${t(kind)}</h2>
    ${rows && html`<${List} label=${t(kind)} rows=${Array.isArray(rows) ? rows : []} rowKey=${(r) => r.name} sortedBy="name"
      columns=${columns} empty=${t("none")} />`}`;
}

// The editor's tabs, where the layout has them: each tab a form of its
// groups and the editor's pieces it names; the tab is in the address.
function EditorTabs({ kind, name, tab, tabs, groups, form, pieces }) {
  return html`<${Tabs} label=${t("sections")} selected=${tabs.some((x) => x.id === tab) ? tab : tabs[0].id}
    onSelect=${(id) => go("call-objects", [kind, name, id])}
    tabs=${tabs.map((x) => ({ id: x.id, label: x.label ?? lt("tab_" + x.id), render: () => html`${x.groups.length > 0
      && form(groups.filter((g) => x.groups.includes(g.id)))}${(x.pieces ?? []).map((p) => pieces[p])}` }))} />`;
}

function Editor({ kind, name, tab }) {
  const d = domain.value;
  const url = path`/rest/domain/${d}/user_settings/${name}`;
  const layout = layoutOf(kind);
  const account = useRead(() => get(url), [name]);
  const described = useRead(() => loadDescriptors().then((ds) => ds.tables), []);
  // The rows of each id source the kind's fields pick from.
  const sources = useRead(() => Promise.all((layout ? sourcesOf(kind) : []).map((source) =>
    get(path`/rest/domain/${d}/${idSources[source].at}` + query(idSources[source].query ?? {}))
      .then((answer) => [source, idSources[source].rows(answer)]))).then(Object.fromEntries), [name]);
  const { accounts } = useAccounts(d);
  const read = account.readBack;
  const problem = account.problem || described.problem || sources.problem;
  const stored = account.data;
  const columns = described.data;
  const picked = sources.data;
  if (problem) return html`<${Problem} text=${problem} />`;
  if (!stored || !columns || !picked) return null;
  if (!layout || !columns[tableOf(kind)]) return html`<p class="problem" role="alert">${t("no_editor")}</p>`;
  const policy = visibility.value?.password_policy;
  const fieldOf = (f) => (f.kind === "secret" ? { ...f, check: (v) => pinProblem(policy, v) }
    : f.picks ? { ...f, choices: idChoices(f.picks, picked[f.picks], stored[f.name], (item, params) => lt(item, params), f.none) } : f);
  const groups = withRedirectRules(groupsOf(kind, columns[tableOf(kind)], (item, group) => lt(item, { n: group?.key }))
    .map((g) => ({ ...g, fields: g.fields.map(fieldOf) })), { kind: tableOf(kind), accounts });
  const fields = groups.flatMap((g) => g.fields);
  const save = async (changes, sent = fields) => {
    await post(url, changes);
    checkStored(changes, await read(), sent, (list) => t("not_stored", { fields: list }), (n) => sent.find((f) => f.name === n).label);
    return t("saved");
  };
  const address = path`/rest/${layout.scope}/${name + "@" + d}`;
  const prompts = layout.prompts.map(([at, item, params]) => ({ url: address + "/" + at, name: t(item, params) }));
  const sounds = prompts.length > 0 && html`<${Prompts} prompts=${prompts} />`;
  // A tab's form sends the changes of its own fields.
  const form = (shown) => html`<${Form} key=${shown.map((g) => g.id).join(" ")} groups=${shown} stored=${stored}
    onSave=${(changes) => save(changes, shown.flatMap((g) => g.fields))} />`;
  // The pieces beside the form, in their order; a layout with tabs puts
  // each in the tab that names it.
  const pieces = {
    prompts: sounds,
    dialTest: layout.dialTest && html`<${DialCheck} key="dial" url=${address + "/dial"} mode=${layout.dialTest} />`,
    schedules: layout.schedules && html`<${ConferenceSchedules} key="schedules" url=${address + "/list"} />`,
    outbound: layout.outbound && html`<${OutboundList} key="outbound" url=${address + "/outbound"} />`,
    reportEmail: layout.reportEmail && html`<${ReportEmail} key="report" url=${address + "/email"} />`,
    pageMessages: layout.pageMessages && html`<${PageMessages} key="messages" url=${address + "/playback"} group=${name} />`,
  };
  if (layout.tabs)
    return html`<${EditorTabs} kind=${kind} name=${name} tab=${tab} tabs=${tabsOf(kind, groups)} groups=${groups} form=${form} pieces=${pieces} />`;
  return html`${form(groups)}${Object.values(pieces)}`;
}

export default function CallObjects({ route }) {
  const [kind, name, tab] = route?.parts ?? [];
  return html`<section data-screen="call-objects">
    <h1>${name ? t("editor_title", { kind: kt(kind + "_one"), name }) : t("title")}</h1>
    ${name && html`<p><a href=${link("call-objects")}>${t("back")}</a></p>`}
    ${name ? html`<${Editor} key=${kind + "/" + name} kind=${kind} name=${name} tab=${tab} />`
      : laidOutKinds.map((k) => html`<${KindList} key=${k} kind=${k} />`)}
  </section>`;
}
