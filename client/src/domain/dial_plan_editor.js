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
import { useRef, useState } from "preact/hooks";
import { describedField, loadDescriptors, pick } from "../kit/descriptors.js";
import { useAccounts } from "../kit/domain_lists.js";
import { EditTable } from "../kit/edit_table.js";
import { withKept } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { failureText, Outcome, useAction, useRead } from "../kit/read.js";
import { link } from "../kit/route.js";
import { get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";
import { cmcValues, mayWritePlans, nextPreference, planBody, ruleRow, rulesOfCsv, unusableRows } from "./dial_plan_rules.js";

const t = textsOf("domain.dial_plan_editor");
const rt = textsOf("domain.dial_plan_rules");

function CsvImport({ trunks, flags, onReplace }) {
  const [preview, setPreview] = useState(null);
  const read = async (file) => setPreview(rulesOfCsv(await file.text(), trunks, flags));
  return html`<section class="csv-upload" aria-label=${t("csv")}>
    <h2>${t("csv")}</h2>
    <p class="note">${t("csv_note")}</p>
    <${Upload} label=${t("csv_file")} accept=".csv,.txt,text/csv,text/plain" maxBytes=${1 << 20} onFile=${read} />
    ${preview && html`<p role="status">${t("csv_preview", { rules: t("rules", { n: preview.rules.length }), bad: t("lines", { n: preview.problems.length }) })}</p>
      ${preview.problems.length > 0 && html`<ul class="csv-problems">
        ${preview.problems.map((p) => html`<li key=${p.line}>${t("csv_line", { line: p.line })} ${rt(p.problem, { name: p.name })}</li>`)}</ul>`}
      <button type="button" class="primary" disabled=${preview.rules.length === 0}
        onClick=${async () => { if (await onReplace(preview.rules)) setPreview(null); }}>${t("replace")}</button>`}
  </section>`;
}

// The settings of a plan as its form shows them.
const settingsOf = (answer) => ({ name: answer.name ?? "", glob: answer.glob ?? "", starcodes: answer.starcodes ?? "",
  dnc: String(answer.dnc !== false), internal: String(answer.internal !== false) });

export default function DialPlanEditor({ id }) {
  const d = domain.value;
  const writes = mayWritePlans();
  const [rows, setRows] = useState([]);
  const [marked, setMarked] = useState({});
  const typed = useRef(null);
  const action = useAction();
  const url = path`/rest/domain/${d}/edit_dialplan` + query({ dialplan: id });
  const read = useRead(async () => {
    const answer = await get(url);
    setRows((answer.dps ?? []).map(ruleRow));
    setMarked({});
    typed.current = null;
    return answer;
  }, [d, id], { problemOf: (e) => (e?.status === 404 ? t("not_found") : failureText(e)) });
  const trunks = useRead(() => get(path`/rest/domain/${d}/domain_trunks`).then((l) => (Array.isArray(l) ? l : []), () => []), [d]).data ?? [];
  const { accounts: flags } = useAccounts(d, "srvflags");
  const areas = useRead(() => get(path`/rest/domain/${d}/dialplans` + query({ area: "true" })).then((a) => (Array.isArray(a) ? a : []), () => []),
    [d]).data ?? [];
  const described = useRead(() => loadDescriptors(), []);
  const plan = read.data;
  const back = html`<p><a href=${link("dial-plans")}>${t("back")}</a></p>`;
  if (!plan || !described.data) return html`<section class="dial-plan" data-screen="dial-plan">${back}
    <p class=${read.problem || described.problem ? "message error" : ""} role="status">${read.problem || described.problem
      || t("loading")}</p></section>`;

  const trunkChoices = rows.reduce((choices, r) => withKept(choices, r.trunk, (id) => t("unknown_trunk", { id })), [
    { value: "", label: t("no_trunk") },
    ...trunks.map((x) => ({ value: String(x.id), label: x.own ? x.name : t("global_trunk", { name: x.name }) })),
    { value: "-", label: t("action_refuse") }, { value: "+", label: t("action_extension") }, { value: "*", label: t("action_system") }]);
  const flagChoices = rows.reduce((choices, r) => withKept(choices, r.sf),
    [{ value: "", label: t("no_flag") }, ...flags.map((f) => ({ value: String(f.id), label: f.name }))]);
  const columns = [
    { key: "preference", label: t("preference"), kind: "number", size: 4 },
    { key: "trunk", label: t("trunk"), kind: "choice", choices: trunkChoices },
    { key: "pattern", label: t("pattern"), size: 12, suggestions: areas.map((a) => ({ value: a.name, label: a.description || a.name, data: true })) },
    { key: "replacement", label: t("replacement"), size: 12 },
    { key: "cmc", label: t("cmc"), kind: "choice", choices: cmcValues.map((v) => ({ value: v, label: t("cmc_" + (v || "none")) })) },
    { key: "sf", label: t("flag"), kind: "choice", choices: flagChoices },
    { key: "dis", label: t("disabled"), kind: "switch" },
  ];
  const stored = settingsOf(plan);
  const fields = pick(described.data.tables.dial_plan, ["name", "glob", "starcodes", "dnc", "internal"])
    .map((x) => ({ ...describedField(x, "dial_plan"), readOnly: !writes }));
  Object.assign(fields[0], { required: true, check: (v) => (/[<>"'&]/.test(v) ? "domain.dial_plan_editor.name_wrong" : "") });

  // Sends the settings with the rule list; a refusal marks the rows.
  const write = async (settings, list) => {
    // An incomplete rule is marked on its empty cell, where the focus goes.
    const bad = list.filter((r) => !r.preference.trim() || !r.pattern.trim());
    if (bad.length) {
      setMarked(Object.fromEntries(bad.map((r) => [r.key, { text: t("row_incomplete"), column: r.preference.trim() ? "pattern" : "preference" }])));
      throw new Error(t("check_rows"));
    }
    try {
      await post(url, planBody(settings, list));
    } catch (error) {
      if (error?.status !== 403) throw error;
      setMarked(Object.fromEntries(unusableRows(list, trunks).map((k) => [k, { text: t("row_trunk_refused"), column: "trunk" }])));
      throw new Error(t("trunk_refused"));
    }
    await read.reload();
    return t("saved", { n: list.length });
  };
  const replace = (list) => action.run({ work: () => write(typed.current ?? stored, list), done: (text) => text });
  return html`<section class="dial-plan" data-screen="dial-plan">
    ${back}
    <h1>${t("title", { name: plan.name ?? "" })}</h1>
    <${Form} sends="all" groups=${[{ legend: t("settings"), fields }]} stored=${stored} submitLabel=${t("save")}
      submitDisabled=${!writes} onSave=${(settings) => write(settings, rows)} onValues=${(v) => { typed.current = v; }}>
      <section class="rules" aria-labelledby="plan-rules"><h2 id="plan-rules">${t("rules_title")}</h2>
        <${EditTable} label=${t("rules_title")} rowLabel=${(n) => t("rule_n", { n })} rows=${rows} rowKey=${(r) => r.key}
          columns=${columns} problems=${marked} addLabel=${t("add_rule")}
          newRow=${() => ruleRow({ preference: nextPreference(rows) })} onChange=${setRows} disabled=${!writes} />
      </section>
    <//>
    <${Outcome} of=${action} />
    ${writes && html`<${CsvImport} trunks=${trunks} flags=${flags} onReplace=${replace} />`}
  </section>`;
}
