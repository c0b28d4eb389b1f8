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
import { useEffect, useState } from "preact/hooks";
import { loadDescriptors, pick } from "../kit/descriptors.js";
import { confirmAction } from "../kit/dialog.js";
import { checkStored } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { link } from "../kit/route.js";
import { errorText, get, path, post } from "../kit/server.js";
import { visibility } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { AdminEditor, listWithout, notSavedText } from "./admin_form.js";
import { DomainUsage } from "./domain_usage.js";

const t = textsOf("system.domain_properties");

// What the screen adds to the columns' descriptors: the kind of the
// limits and keep times (whole numbers) and of the on/off columns.
const switches = new Set(["visible", "sms_enabled", "rec_enabled"]);
export function groupOf(name) {
  if (name.startsWith("max_")) return "limits";
  if (name.endsWith("_keep")) return "keep";
  if (switches.has(name)) return "switches";
  if (/^(parm|bill|google_|voice2text)/.test(name)) return "provider";
  return "general";
}

export function settingGroups(columns, names, label) {
  const order = ["general", "limits", "keep", "switches", "provider"];
  const fields = pick(columns, names).map((d) => {
    const group = groupOf(d.name);
    const kind = d.kind === "secret" ? "secret" : group === "limits" || group === "keep" ? "number" : group === "switches" ? "switch" : d.kind;
    return { ...d, kind, group, label: label(d.name), showName: true, min: kind === "number" ? 0 : undefined };
  });
  return order.map((id) => ({ id, fields: fields.filter((f) => f.group === id) })).filter((g) => g.fields.length);
}

// The names typed one per line (here and in "New domain"), blanks dropped.
export function typedNames(text) {
  return text.split(/\r?\n/).map((n) => n.trim()).filter(Boolean);
}

function Names({ config, onSaved }) {
  const [names, setNames] = useState([config.primary, ...config.alias.filter((a) => a !== config.primary)].join("\n"));
  const [message, setMessage] = useState(null);
  const submit = async (e) => {
    e.preventDefault();
    try {
      const answer = await post(path`/rest/domain/${config.primary}/config`, { alias: typedNames(names) });
      const key = { ok: "names_saved", empty: "names_empty", invalid: "names_invalid", name: "names_invalid" }[answer] ?? "names_invalid";
      setMessage({ text: t(key), error: key !== "names_saved" });
      if (key === "names_saved") onSaved();
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<form class="form" onSubmit=${submit}>
    <fieldset class="group"><legend>${t("names")}</legend>
      <div class="field">
        <label for="domain-names">${t("names_label")}</label>
        <textarea id="domain-names" rows="3" value=${names} aria-describedby="domain-names-note"
          onInput=${(e) => setNames(e.currentTarget.value)}></textarea>
        <span id="domain-names-note" class="note">${t("names_note")}</span>
      </div>
    </fieldset>
    <div class="form-end">
      <button type="submit" class="primary">${t("save_names")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </form>`;
}

export default function DomainProperties({ name }) {
  const [config, setConfig] = useState(null);
  const [descriptors, setDescriptors] = useState(null);
  const [problem, setProblem] = useState("");
  const [usageCount, setUsageCount] = useState(0);
  const url = path`/rest/domain/${name}/config`;
  const read = async () => {
    const answer = await get(url);
    setConfig(answer);
    return answer;
  };
  useEffect(() => {
    loadDescriptors().then(setDescriptors).catch((e) => setProblem(errorText(e)));
    read().catch((e) => setProblem(errorText(e)));
  }, [name]);

  const label = (column) => t("column_" + column);
  const groups = descriptors && config
    ? settingGroups(descriptors.tables.domains, descriptors.domain_config, label).map((g) => ({ legend: t("group_" + g.id), fields: g.fields }))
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
    ${problem && html`<p class="problem" role="alert">${problem}</p>`}
    ${config && html`<${Names} key=${config.primary} config=${config} onSaved=${read} />`}
    ${config && descriptors && html`<${Form} groups=${groups} stored=${config} onSave=${saveSettings} />`}
    ${config && html`<${DomainUsage} key=${usageCount} domain=${name} />`}
    ${config && descriptors && html`<h2>${t("admins")}</h2>
      <${AdminEditor} label=${t("admins")} columns=${descriptors.tables.admins} rows=${config.admins}
        policy=${visibility.value?.password_policy} onAdd=${addAdmin} onChange=${changeAdmin} onDelete=${deleteAdmin} />`}
  </div>`;
}
