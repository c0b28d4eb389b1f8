// The domain's settings (#/domain-settings/TAB): every column of the
// "domains" table from the generated descriptors, grouped by
// domain/domain_settings_groups.js, one tab and form each
// (/rest/domain/{d}/settings); and three tabs of their own: the log
// levels (one "log_level" text of the levels given), the star codes (the
// server's order; digits, "*" and "#" only, no code twice) and the action
// URLs (/rest/domain/{d}/actionurl_settings, http or https only).
//
// The server answers a write with "{}" whatever it kept, so every save
// reads the settings back and names the fields that did not take their
// value.  Secrets are write-only: an empty field keeps the stored one;
// the provisioning password and PIN have no "Remove" (the server would
// keep the empty value's mark).  A domain administrator sees the columns
// only a system administrator writes read-only: the server ignores them
// from anyone else.
import { describedField, loadDescriptors } from "../kit/descriptors.js";
import { useAccounts } from "../kit/domain_lists.js";
import { checkStored } from "../kit/fields.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { useRead } from "../kit/read.js";
import { withRedirectRules } from "../kit/redirect_rules.js";
import { go } from "../kit/route.js";
import { get, path, post } from "../kit/server.js";
import { domain, session } from "../kit/state.js";
import { Tabs } from "../kit/tabs.js";
import { text, textsOf } from "../kit/texts.js";
import { groupedColumns } from "./domain_settings_groups.js";

const t = textsOf("domain.domain_settings");
const label = (name) => text("fields.domains." + name);
const logLabel = (word) => text("domain.domain_log_levels." + word);
const unclearable = new Set(["prov_pass", "prov_pin"]);

// The levels of a "log_level" text ("general=5 sip=3") by word.
export function levelsOf(stored, words) {
  const levels = {};
  for (const item of String(stored ?? "").split(/\s+/)) {
    const at = item.indexOf("=");
    if (at > 0 && words.includes(item.slice(0, at))) levels[item.slice(0, at)] = item.slice(at + 1);
  }
  return levels;
}

// The "log_level" text of the levels given, in the words' order.
export function levelText(levels, words) {
  return words.filter((w) => String(levels[w] ?? "").trim() !== "").map((w) => `${w}=${String(levels[w]).trim()}`).join(" ");
}

// What is wrong with a star code ("" when nothing).
export function codeProblem(code) {
  return /^[0-9*#]*$/.test(code) ? "" : "domain.domain_settings.code_wrong";
}

// The first code that two columns share: { code, names } or null.
export function doubledCode(codes) {
  const seen = new Map();
  for (const [name, code] of Object.entries(codes)) {
    if (!code) continue;
    if (seen.has(code)) return { code, names: [seen.get(code), name] };
    seen.set(code, name);
  }
  return null;
}

// What is wrong with an action URL ("" when nothing).
export function urlProblem(url) {
  return url === "" || /^https?:\/\/[^\s/]+\S*$/i.test(url) ? "" : "domain.domain_settings.url_wrong";
}

// A column's field: as its descriptor says (kit/descriptors.js), write-only
// secrets, and read-only where the caller may not write it.
export function fieldOf(column, systemOnly, system) {
  const field = describedField(column, "domains");
  if (!system && systemOnly.includes(column.name)) field.readOnly = true;
  if (unclearable.has(column.name)) field.clearable = false;
  return field;
}

function ColumnTab({ d, group, stored, fields: columns, onStored }) {
  // The night service's "flag" and "night" are one grid of rules.
  const { accounts } = useAccounts(d);
  const [{ fields }] = withRedirectRules([{ fields: columns }], { kind: "domains", accounts });
  const save = async (changes) => {
    await post(path`/rest/domain/${d}/settings`, changes);
    const again = await get(path`/rest/domain/${d}/settings`);
    onStored(again);
    checkStored(changes, again, fields, (list) => t("not_stored", { fields: list }), label);
    return t("saved");
  };
  return html`<${Form} groups=${[{ legend: t("group_" + group), fields }]} stored=${stored} onSave=${save} />`;
}

function LogTab({ d, words, stored, onStored }) {
  const levels = levelsOf(stored.log_level, words);
  const fields = words.map((w) => ({ name: w, kind: "number", min: 0, max: w === "length" ? 1000000 : 9, label: logLabel(w) }));
  const save = async (changes) => {
    const wanted = levelText({ ...levels, ...changes }, words);
    await post(path`/rest/domain/${d}/settings`, { log_level: wanted });
    const again = await get(path`/rest/domain/${d}/settings`);
    onStored(again);
    if (String(again.log_level ?? "") !== wanted) throw new Error(t("not_stored", { fields: label("log_level") }));
    return t("saved");
  };
  return html`<${Form} groups=${[{ legend: t("group_log"), fields }]} stored=${levels} onSave=${save} />`;
}

function StarCodeTab({ d, names, stored, onStored }) {
  const fields = names.map((name) => ({ name, kind: "text", maxLength: 20, label: label(name), check: codeProblem }));
  const save = async (changes) => {
    const codes = Object.fromEntries(names.map((n) => [n, String(changes[n] ?? stored[n] ?? "")]));
    // A code twice stands on the field changed (the other kept it).
    const doubled = doubledCode(codes);
    if (doubled) {
      const [kept, typed] = Object.hasOwn(changes, doubled.names[1]) ? doubled.names : [...doubled.names].reverse();
      throw new FieldProblem(typed, t("code_twice", { code: doubled.code, other: label(kept) }));
    }
    await post(path`/rest/domain/${d}/settings`, changes);
    const again = await get(path`/rest/domain/${d}/settings`);
    onStored(again);
    checkStored(changes, again, fields, (list) => t("not_stored", { fields: list }), label);
    return t("saved");
  };
  return html`<${Form} groups=${[{ legend: t("group_starcodes"), fields }]} stored=${stored} onSave=${save} />`;
}

function ActionUrlTab({ d }) {
  const url = path`/rest/domain/${d}/actionurl_settings`;
  const settings = useRead(() => get(url).then((answer) => Object.fromEntries((answer?.settings ?? []).map((s) => [s.name, s.value ?? ""]))),
    [d]);
  const stored = settings.data;
  const read = () => settings.reload();
  if (!stored) return html`<p role="status">${settings.problem || t("loading")}</p>`;
  const fields = Object.keys(stored).map((name) => ({ name, kind: "text", type: "url", label: label(name), check: urlProblem }));
  const save = async (changes) => {
    await post(url, { table: "domains", settings: Object.entries(changes).map(([name, value]) => ({ name, value })) });
    const again = await read();
    checkStored(changes, again, fields, (list) => t("not_stored", { fields: list }), label);
    return t("saved");
  };
  return html`<${Form} groups=${[{ legend: t("group_actionurl"), fields }]} stored=${stored} onSave=${save} />`;
}

export default function DomainSettings({ route }) {
  const d = domain.value;
  const system = session.value?.type === "admin";
  const read = useRead(() => Promise.all([loadDescriptors(), get(path`/rest/domain/${d}/settings`)])
    .then(([ds, settings]) => ({ descriptors: ds, stored: settings ?? {} })), [d]);
  const descriptors = read.data?.descriptors;
  const stored = read.data?.stored;
  const problem = read.problem;
  const setStored = (settings) => read.setData({ descriptors, stored: settings });
  if (!descriptors || !stored)
    return html`<section data-screen="domain-settings"><h1>${t("title")}</h1><p role="status">${problem || t("loading")}</p></section>`;
  const starCodes = descriptors.star_code_columns ?? [];
  const systemOnly = descriptors.system_only_domain_columns ?? [];
  const grouped = groupedColumns(descriptors.tables.domains, starCodes);
  const tabs = [
    ...grouped.map((g) => ({ id: g.id, render: () => html`<${ColumnTab} key=${g.id} d=${d} group=${g.id} stored=${stored}
      fields=${g.columns.map((c) => fieldOf(c, systemOnly, system))} onStored=${setStored} />` })),
    { id: "starcodes", render: () => html`<${StarCodeTab} d=${d} names=${starCodes} stored=${stored} onStored=${setStored} />` },
    { id: "log", render: () => html`<${LogTab} d=${d} words=${descriptors.log_level_words ?? []} stored=${stored} onStored=${setStored} />` },
    { id: "actionurl", render: () => html`<${ActionUrlTab} d=${d} />` },
  ];
  const wanted = route?.parts?.[0];
  const selected = tabs.some((x) => x.id === wanted) ? wanted : tabs[0].id;
  return html`<section class="domain-settings" data-screen="domain-settings">
    <h1>${t("title")}</h1>
    <${Tabs} label=${t("tabs")} selected=${selected} onSelect=${(id) => go("domain-settings", [id])}
      tabs=${tabs.map((x) => ({ ...x, label: t("group_" + x.id) }))} />
  </section>`;
}
