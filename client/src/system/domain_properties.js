// One domain's properties, opened from its row in "Domains": its names
// ("alias"; the first is its name), the settings of
// /rest/domain/{d}/config (the columns the descriptors list as
// "domain_config") grouped into general, limits, keep times, switches and
// provider settings, the limits against what is used
// (/rest/domain/{d}/status) with the usage and report per department, and
// the domain's administrators.
//
// The config answers a write with "ok" whatever it kept of the settings,
// and makes the administrator list the one sent, so writes are read back,
// the list is re-read right before it is written, and a settings save
// never carries "admins".  A changed administrator goes through
// /rest/domain/{d}/admin, which answers "" when it refused the password.
import { useState } from "preact/hooks";
import { describedField, loadDescriptors, pick } from "../kit/descriptors.js";
import { confirmAction } from "../kit/dialog.js";
import { checkStored } from "../kit/fields.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Problem, useRead } from "../kit/read.js";
import { link } from "../kit/route.js";
import { get, path, post } from "../kit/server.js";
import { visibility } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { AdminEditor, listWithout, notSavedText } from "../shared/admin_form.js";
import { DomainUsage } from "../shared/domain_usage.js";

const t = textsOf("system.domain_properties");

// The groups of the columns, each shown as its descriptor says.
const switches = new Set(["visible", "sms_enabled", "rec_enabled"]);
export function groupOf(name) {
  if (name.startsWith("max_")) return "limits";
  if (name.endsWith("_keep")) return "keep";
  if (switches.has(name)) return "switches";
  if (/^(parm|bill|google_|voice2text)/.test(name)) return "provider";
  return "general";
}

export function settingGroups(columns, names) {
  const order = ["general", "limits", "keep", "switches", "provider"];
  const fields = pick(columns, names).map((d) => ({ ...describedField(d, "domains"), group: groupOf(d.name), showName: true }));
  return order.map((id) => ({ id, fields: fields.filter((f) => f.group === id) })).filter((g) => g.fields.length);
}

// The text key of the answer of a domain's creation (system/domains.js).
export function createdKey(answer) {
  return { ok: "created", exists: "exists", name: "bad_name", empty: "no_name" }[answer] ?? "not_created";
}

// The names typed one per line (here and in "New domain"), blanks dropped.
export function typedNames(text) {
  return text.split(/\r?\n/).map((n) => n.trim()).filter(Boolean);
}

function Names({ config, onSaved }) {
  const stored = { names: [config.primary, ...config.alias.filter((a) => a !== config.primary)].join("\n") };
  const fields = [{ name: "names", kind: "lines", rows: 3, label: t("names_label"), note: t("names_note") }];
  const save = async ({ names }) => {
    const answer = await post(path`/rest/domain/${config.primary}/config`, { alias: typedNames(names) });
    const key = { ok: "names_saved", empty: "names_empty", invalid: "names_invalid", name: "names_invalid" }[answer] ?? "names_invalid";
    if (key !== "names_saved") throw new FieldProblem("names", t(key));
    onSaved();
    return t(key);
  };
  return html`<${Form} groups=${[{ legend: t("names"), fields }]} stored=${stored} submitLabel=${t("save_names")} onSave=${save} />`;
}

export default function DomainProperties({ name }) {
  const [usageCount, setUsageCount] = useState(0);
  const url = path`/rest/domain/${name}/config`;
  const stored = useRead(() => get(url), [name]);
  const described = useRead(loadDescriptors, []);
  const config = stored.data;
  const descriptors = described.data;
  const read = stored.readBack;

  const groups = descriptors && config
    ? settingGroups(descriptors.tables.domains, descriptors.domain_config).map((g) => ({ legend: t("group_" + g.id), fields: g.fields }))
    : [];
  const saveSettings = async (changes) => {
    if ("country_code" in changes && !(await confirmAction({ title: t("country_title"), text: t("country_text"),
      confirm: t("country_confirm"), danger: false }))) throw new Error(t("not_sent"));
    await post(url, changes);
    const now = await read();
    setUsageCount(usageCount + 1);
    checkStored(changes, now, groups.flatMap((g) => g.fields), (names) => t("not_stored", { names }));
    return t("saved");
  };
  const addAdmin = async (sent) => {
    const now = await read();
    await post(url, { admins: [...listWithout(now.admins, sent.name), sent] });
    const text = notSavedText(sent, (await read()).admins.find((r) => r.name === sent.name));
    if (text) throw new Error(text);
  };
  const changeAdmin = async (sent) => {
    const answer = await post(path`/rest/domain/${name}/admin`, { admin: sent });
    await read();
    if (answer !== "ok") throw new Error(notSavedText(sent, undefined));
  };
  const deleteAdmin = async (admin) => {
    const now = await read();
    await post(url, { admins: listWithout(now.admins, admin) });
    return !(await read()).admins.some((r) => r.name === admin);
  };

  return html`<div class="domain-properties">
    <p><a href=${link("domains")}>${t("back")}</a></p>
    <h1>${t("title", { domain: name })}</h1>
    <${Problem} text=${stored.problem || described.problem} />
    ${config && html`<${Names} key=${config.primary} config=${config} onSaved=${read} />`}
    ${config && descriptors && html`<${Form} groups=${groups} stored=${config} onSave=${saveSettings} />`}
    ${config && html`<${DomainUsage} key=${usageCount} domain=${name} />`}
    ${config && descriptors && html`<h2>${t("admins")}</h2>
      <${AdminEditor} label=${t("admins")} columns=${descriptors.tables.admins} rows=${config.admins}
        policy=${visibility.value?.password_policy} onAdd=${addAdmin} onChange=${changeAdmin} onDelete=${deleteAdmin} />`}
  </div>`;
}
