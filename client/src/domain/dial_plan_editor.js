// The dial-plan editor (#/dial-plans/ID): the plan's settings and its
// stored rules (/rest/domain/{d}/edit_dialplan?dialplan=ID) as an
// editable table: preference, trunk or action, pattern (the area-code
// groups of /rest/domain/{d}/dialplans?area=true offered), replacement,
// client-matter code, service flag (stored as the flag's account id,
// shown by its name) and disabled; rows are added, removed and moved.
// A save sends the settings with the whole rule list as shown and reads
// the plan again; a refusal (403: a trunk the plan may not use) changes
// nothing and marks the rows that name such a trunk.  The CSV import
// reads the classic upload's file in the browser into a preview with
// each bad line named; "Replace rules" saves the good ones as the list.
import { useEffect, useState } from "preact/hooks";
import { EditTable } from "../kit/edit_table.js";
import { withKept } from "../kit/fields.js";
import { html } from "../kit/html.js";
import { link } from "../kit/route.js";
import { errorText, get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";
import { actionWords, cmcValues, nextPreference, planBody, ruleRow, rulesOfCsv, unusableRows } from "./dial_plan_rules.js";
import { mayWritePlans } from "./dial_plans.js";

const t = textsOf("domain.dial_plan_editor");
const rt = textsOf("domain.dial_plan_rules");

function CsvImport({ trunks, flags, onReplace }) {
  const [preview, setPreview] = useState(null);
  const read = async (file) => setPreview(rulesOfCsv(await file.text(), trunks, flags));
  return html`<section class="csv-upload" aria-label=${t("csv")}>
    <h2>${t("csv")}</h2>
    <p class="note">${t("csv_note")}</p>
    <${Upload} label=${t("csv_file")} accept=".csv,.txt,text/csv,text/plain" maxBytes=${1 << 20} onFile=${read} />
    ${preview && html`<p role="status">${t("csv_preview", { rules: preview.rules.length, bad: preview.problems.length })}</p>
      ${preview.problems.length > 0 && html`<ul class="csv-problems">
        ${preview.problems.map((p) => html`<li key=${p.line}>${t("csv_line", { line: p.line })} ${rt(p.problem, { name: p.name })}</li>`)}</ul>`}
      <button type="button" class="primary" disabled=${preview.rules.length === 0}
        onClick=${async () => { if (await onReplace(preview.rules)) setPreview(null); }}>${t("replace")}</button>`}
  </section>`;
}

export default function DialPlanEditor({ id }) {
  const d = domain.value;
  const writes = mayWritePlans();
  const [plan, setPlan] = useState(null);
  const [settings, setSettings] = useState(null);
  const [rows, setRows] = useState([]);
  const [trunks, setTrunks] = useState([]);
  const [flags, setFlags] = useState([]);
  const [areas, setAreas] = useState([]);
  const [marked, setMarked] = useState({});
  const [message, setMessage] = useState({ text: "" });
  const url = path`/rest/domain/${d}/edit_dialplan` + query({ dialplan: id });
  const read = async () => {
    const answer = await get(url);
    setPlan(answer);
    setSettings({ name: answer.name ?? "", glob: answer.glob ?? "", starcodes: answer.starcodes ?? "",
      dnc: String(answer.dnc !== false), internal: String(answer.internal !== false) });
    setRows((answer.dps ?? []).map(ruleRow));
    setMarked({});
  };
  useEffect(() => {
    read().catch((e) => setMessage({ text: e?.status === 404 ? t("not_found") : errorText(e), error: true }));
    get(path`/rest/domain/${d}/domain_trunks`).then((l) => setTrunks(Array.isArray(l) ? l : []), () => {});
    get(path`/rest/domain/${d}/users`).then((u) => setFlags((Array.isArray(u) ? u : []).filter((a) => a.usertype === "srvflags")), () => {});
    get(path`/rest/domain/${d}/dialplans` + query({ area: "true" })).then((a) => setAreas(Array.isArray(a) ? a : []), () => {});
  }, [d, id]);
  const back = html`<p><a href=${link("dial-plans")}>${t("back")}</a></p>`;
  if (!plan) return html`<section class="dial-plan" data-screen="dial-plan">${back}
    <p class=${message.error ? "message error" : ""} role="status">${message.text || t("loading")}</p></section>`;

  const trunkChoices = rows.reduce((choices, r) => withKept(choices, r.trunk, (id) => t("unknown_trunk", { id })), [
    { value: "", label: t("no_trunk") },
    ...trunks.map((x) => ({ value: String(x.id), label: x.own ? x.name : t("global_trunk", { name: x.name }) })),
    { value: "-", label: t("action_refuse") }, { value: "+", label: t("action_extension") }, { value: "*", label: t("action_system") }]);
  const flagChoices = rows.reduce((choices, r) => withKept(choices, r.sf),
    [{ value: "", label: t("no_flag") }, ...flags.map((f) => ({ value: String(f.id), label: f.name }))]);
  const columns = [
    { key: "preference", label: t("preference"), kind: "number", size: 4 },
    { key: "trunk", label: t("trunk"), kind: "choice", choices: trunkChoices },
    { key: "pattern", label: t("pattern"), size: 12, suggestions: areas.map((a) => ({ value: a.name, label: a.description || a.name })) },
    { key: "replacement", label: t("replacement"), size: 12 },
    { key: "cmc", label: t("cmc"), kind: "choice", choices: cmcValues.map((v) => ({ value: v, label: t("cmc_" + (v || "none")) })) },
    { key: "sf", label: t("flag"), kind: "choice", choices: flagChoices },
    { key: "dis", label: t("disabled"), kind: "switch" },
  ];

  const write = async (list) => {
    const bad = list.filter((r) => !r.preference.trim() || !r.pattern.trim()).map((r) => r.key);
    if (bad.length) {
      setMarked(Object.fromEntries(bad.map((k) => [k, t("row_incomplete")])));
      setMessage({ text: t("check_rows"), error: true });
      return false;
    }
    if (!settings.name.trim() || /[<>"'&]/.test(settings.name)) {
      setMessage({ text: t("name_wrong"), error: true });
      return false;
    }
    try {
      await post(url, planBody(settings, list));
      await read();
      setMessage({ text: t("saved", { n: list.length }) });
      return true;
    } catch (error) {
      if (error?.status === 403) {
        setMarked(Object.fromEntries(unusableRows(list, trunks).map((k) => [k, t("row_trunk_refused")])));
        setMessage({ text: t("trunk_refused"), error: true });
      } else setMessage({ text: errorText(error), error: true });
      return false;
    }
  };
  const set = (change) => setSettings({ ...settings, ...change });
  const submit = (e) => { e.preventDefault(); write(rows); };
  return html`<section class="dial-plan" data-screen="dial-plan">
    ${back}
    <h1>${t("title", { name: plan.name ?? "" })}</h1>
    <form class="form" onSubmit=${submit} noValidate>
      <fieldset class="group" disabled=${!writes}><legend>${t("settings")}</legend>
        <div class="field"><label for="plan-name">${t("name")}</label>
          <input id="plan-name" value=${settings.name} onInput=${(e) => set({ name: e.currentTarget.value })} /></div>
        <div class="field"><label for="plan-glob">${t("glob")}</label>
          <input id="plan-glob" value=${settings.glob} onInput=${(e) => set({ glob: e.currentTarget.value })} /></div>
        <div class="field"><label for="plan-starcodes">${t("starcodes")}</label>
          <input id="plan-starcodes" value=${settings.starcodes} onInput=${(e) => set({ starcodes: e.currentTarget.value })} /></div>
        <div class="field field-switch"><label for="plan-dnc">${t("dnc")}</label>
          <input id="plan-dnc" type="checkbox" checked=${settings.dnc === "true"} onChange=${(e) => set({ dnc: String(e.currentTarget.checked) })} /></div>
        <div class="field field-switch"><label for="plan-internal">${t("internal")}</label>
          <input id="plan-internal" type="checkbox" checked=${settings.internal === "true"} onChange=${(e) => set({ internal: String(e.currentTarget.checked) })} /></div>
      </fieldset>
      <section class="rules" aria-labelledby="plan-rules"><h2 id="plan-rules">${t("rules")}</h2>
        <${EditTable} label=${t("rules")} rowLabel=${(n) => t("rule_n", { n })} rows=${rows} rowKey=${(r) => r.key}
          columns=${columns} problems=${marked} addLabel=${t("add_rule")}
          newRow=${() => ruleRow({ preference: nextPreference(rows) })} onChange=${setRows} disabled=${!writes} />
      </section>
      ${writes && html`<div class="form-end"><button type="submit" class="primary">${t("save")}</button>
        <p class=${message.error ? "message error" : "message"} role="status">${message.text}</p></div>`}
    </form>
    ${writes && html`<${CsvImport} trunks=${trunks} flags=${flags} onReplace=${write} />`}
  </section>`;
}
