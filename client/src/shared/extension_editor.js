// The extension editor: everything stored for one extension on tabs, the
// field tabs of the layout table and the tabs with modules of their own
// (shared/extension_tabs.js).  A save sends only the changed
// fields, as strings, and reads the account again: a field whose stored
// value differs from what was sent is named.  New passwords are checked
// against the policy and the account's history before anything is sent.
//
// `Editor` is the editor itself, for any store of the account's settings
// (`store.read()` answers them as one object of names and values,
// `store.write(changes)` sends the changed ones): the domain
// administrators' (domain/extension.js, #/accounts/extensions/NAME/TAB,
// /rest/domain/{d}/user_settings/{account}) and the user portal's own
// settings (user/settings.js) on the user's resource.
import { useEffect, useState } from "preact/hooks";
import { describedField, loadDescriptors } from "../kit/descriptors.js";
import { accountsChanged, useWholeName } from "../kit/domain_lists.js";
import { checkStored, choicesOf } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Problem, readOnce, useRead } from "../kit/read.js";
import { path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { Tabs } from "../kit/tabs.js";
import { text, textsOf } from "../kit/texts.js";
import { historyPools, secretProblem, usedBefore } from "./account_passwords.js";
import { layoutFor } from "./extension_layout.js";
import { editorTabs, loadTab } from "./extension_tabs.js";

const t = textsOf("shared.extension_editor");
const tabText = textsOf("shared.extension_tabs");

// The columns whose values come from the account's lists
// (/rest/domain/{d}/account/{a}/list/NAME): the music on hold and the
// ring melodies the account may choose.
export const choiceLists = { moh: "list_moh", melody: "list_melodies" };

// The lists a tab's fields choose from, each read once while the editor
// is shown (a tab shown again reads nothing): { NAME: entries }.
async function tabLists(d, account, fields) {
  const wanted = [...new Set(fields.map((f) => choiceLists[f.name]).filter(Boolean))];
  const lists = await Promise.all(wanted.map((list) => readOnce(path`/rest/domain/${d}/account/${account}/list/${list}`)
    .then((a) => [list, a?.list ?? []], () => [list, []])));
  return Object.fromEntries(lists);
}

function FieldTab({ tab, account, stored, rules, reload, store }) {
  const d = domain.value;
  const lists = useRead(() => tabLists(d, account, tab.fields), [tab.id, account]).data ?? {};
  const fields = tab.fields.map((f) => {
    const field = describedField(f, f.table);
    if (f.kind === "secret") field.check = (v) => secretProblem(rules, f.name, v);
    const list = choiceLists[f.name];
    if (list && lists[list]) Object.assign(field, { kind: "choice", choices: choicesOf(lists[list], stored[f.name], t("not_set")) });
    return field;
  });
  const save = async (changes) => {
    for (const [name, pool] of Object.entries(historyPools))
      if (changes[name] && (await usedBefore(`${account}@${domain.value}`, pool, changes[name])))
        throw new Error(t("used_before", { field: text("fields.extensions." + name) }));
    await store.write(changes);
    // A new name is the list's too (the heading shows it from there).
    if ("first_name" in changes || "display_name" in changes) accountsChanged(d);
    const again = await reload();
    checkStored(changes, again, fields, (list) => t("not_stored", { fields: list }), (n) => fields.find((f) => f.name === n).label);
    return t("saved");
  };
  return html`<${Form} groups=${[{ legend: tabText(tab.id), fields }]} stored=${stored} onSave=${save} />`;
}

function OwnTab({ tab, ...props }) {
  const [Panel, setPanel] = useState(null);
  useEffect(() => {
    let live = true;
    loadTab(tab).then((m) => live && setPanel(() => m.default));
    return () => { live = false; };
  }, [tab.id]);
  return Panel ? html`<${Panel} ...${props} />` : html`<p role="status">${t("loading")}</p>`;
}

const noRules = { policy: "", allowEmpty: false };

// The editor of account `name` on `store`: its tabs for `role` ("domain"
// or "user": a user sees only the columns `store.read()` answers, and the
// write-only passwords), `tab` the one shown, `onTab(id)` the choice of
// another, `rules()` the password rules, `back` a link shown above.
export function Editor({ name, tab, store, role, roles, rules: readRules, onTab, back, title }) {
  const d = domain.value;
  const wholeName = useWholeName(role === "user" ? "" : d, name);
  const described = useRead(loadDescriptors, [], { problemOf: () => t("no_descriptors") });
  const rules = useRead(() => readRules().catch(() => noRules), [d, name]).data ?? noRules;
  const account = useRead(() => store.read().then((answer) => answer ?? {}), [d, name]);
  const reload = async () => (await account.reload()) ?? {};
  const descriptors = described.data;
  const stored = account.data ?? (account.problem ? {} : null);
  const problem = described.problem || account.problem;
  if (!descriptors || !stored)
    return html`<section class="extension" data-screen="extension">${back}<p role="status">${problem || t("loading")}</p></section>`;
  const answered = (f) => role !== "user" || f.kind === "secret" || Object.hasOwn(stored, f.name);
  const layout = layoutFor(descriptors, role).map((x) => ({ ...x, fields: x.fields.filter(answered) })).filter((x) => x.fields.length);
  const tabs = editorTabs(layout, roles);
  const selected = tabs.some((x) => x.id === tab) ? tab : tabs[0].id;
  const props = { domain: d, account: name, stored, reload, rules, store };
  const whole = wholeName || [stored.first_name, stored.display_name].filter(Boolean).join(" ");
  return html`<section class="extension" data-screen="extension">
    ${back}
    <h1>${title ?? t("title", { name, display: whole })}</h1>
    <${Problem} text=${problem} />
    <${Tabs} label=${t("tabs")} selected=${selected} onSelect=${onTab}
      tabs=${tabs.map((x) => ({ id: x.id, label: tabText(x.id),
        render: () => (x.fields ? html`<${FieldTab} key=${x.id} tab=${x} ...${props} />` : html`<${OwnTab} key=${x.id} tab=${x} ...${props} />`) }))} />
  </section>`;
}
