// The domain's phone-key templates (#/key-templates,
// /rest/domain/{d}/button_templates): the templates read whole with the
// extensions on their phones (`?id=N&user=all`), a new template, and one
// template's editor: its name, the models it is for, its keys (position,
// type, value, with the domain's accounts of the type's kind offered, and
// label of each key, stored as the template's key list: a line key
// chooses its line, a key of an account kind one of those accounts, a
// speed dial types or picks a number) and the models'
// default keys (the key positions each model takes), each a grid
// (domain/key_template_keys.js).  A template is deleted by posting it without name or keys,
// after asking.  The model catalogue (`id=all`, and `vendor`+`model` for one
// model's keys) comes from the phone-model script; without one the server
// answers 501 and the screen says so.
import { useState } from "preact/hooks";
import { useAccounts } from "../kit/domain_lists.js";
import { gridField, withKept } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { failureText, Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { defaultColumns, defaultProblem, defaultsOf, defaultsText, keyColumns, keyProblem, keysOf, keysText, keyTypes, modelColumns,
  modelProblem, modelsOf, modelsText, newKey, valueCell } from "./key_template_keys.js";

const t = textsOf("domain.key_templates");
const valueWords = { get none() { return t("value_none"); }, line: (n) => t("line_n", { n }) };

// The vendors and models of the catalogue's answer, as "Vendor Model"
// pairs, whatever its nesting ({ vendor: [models] } or [{ vendor, model }]).
export function catalogueModels(answer) {
  if (Array.isArray(answer)) return answer.filter((m) => m && m.vendor && m.model).map((m) => ({ vendor: String(m.vendor), model: String(m.model) }));
  if (answer && typeof answer === "object")
    return Object.entries(answer).flatMap(([vendor, models]) => (Array.isArray(models) ? models : Object.keys(models ?? {}))
      .map((model) => ({ vendor, model: String(typeof model === "object" ? model.model ?? model.name ?? "" : model) })))
      .filter((m) => m.model);
  return [];
}

function Catalogue({ base }) {
  const [models, setModels] = useState(null);
  const [keys, setKeys] = useState(null);
  const action = useAction();
  const failed = (error) => (error?.status === 501 ? t("no_catalogue") : failureText(error));
  const load = () => action.run({ work: async () => setModels(catalogueModels(await get(base + query({ id: "all" })))), failed });
  const show = (m) => action.run({ work: async () => setKeys({ ...m, keys: await get(base + query({ vendor: m.vendor, model: m.model })) }),
    failed });
  return html`<details class="catalogue"><summary>${t("catalogue")}</summary>
    <div class="form-end"><button type="button" onClick=${load}>${t("load_catalogue")}</button>
      <${Outcome} of=${action} /></div>
    ${models && models.length === 0 && html`<p class="empty">${t("no_models")}</p>`}
    ${models && html`<ul>${models.map((m) => html`<li key=${m.vendor + m.model}>
      <button type="button" class="link" onClick=${() => show(m)}>${m.vendor} ${m.model}</button></li>`)}</ul>`}
    ${keys && html`<h3>${keys.vendor} ${keys.model}</h3><pre class="file-text">${JSON.stringify(keys.keys, null, 2)}</pre>`}
  </details>`;
}

// A template row as its form shows it.
const templateOf = (row) => ({ name: row.name ?? "", models: row.models ?? "", buttons: row.buttons ?? "", defaults: row.defaults ?? "" });

function Editor({ base, id, onChanged, onClose }) {
  const action = useAction();
  const read = useRead(async () => {
    const row = ((await get(base)) ?? []).find?.((x) => String(x.id) === String(id));
    return row ? templateOf(row) : {};
  }, [id]);
  const users = useRead(() => get(base + query({ id, user: "all" })).then((u) => (Array.isArray(u) ? u : []), () => []), [id]).data ?? [];
  const { accounts } = useAccounts(domain.value);
  const stored = read.data;
  if (!stored) return html`<p role="status">${read.problem || t("loading")}</p>`;
  const storedKeys = keysOf(stored.buttons);
  // The types offered, and a stored type the list lacks, kept.
  const types = (storedKeys ?? []).reduce((list, k) => withKept(list, k.type),
    keyTypes.map((type) => ({ value: type, label: t("type_" + type) })));
  const fields = [
    { name: "name", kind: "text", label: t("name"), required: true, maxLength: 100, check: (v) => (/[<>"&]/.test(v) ? "domain.key_templates.name_wrong" : "") },
    gridField("models", t("models"), { rowsOf: modelsOf, textOf: modelsText, rowProblem: modelProblem, problemColumns: modelColumns,
      columns: [{ key: "vendor", label: t("vendor") }, { key: "model", label: t("model") }], rowLabel: (n) => t("model_n", { n }),
      newRow: () => ({ vendor: "", model: "" }), addLabel: t("add_model") }),
    gridField("buttons", t("buttons"), { rowsOf: keysOf, textOf: keysText, rowProblem: keyProblem, problemColumns: keyColumns,
      columns: [{ key: "number", label: t("position"), size: 4 }, { key: "type", label: t("type"), kind: "choice", choices: types },
        { key: "parameter", label: t("value"), cellOf: (row) => valueCell(row, accounts, valueWords) },
        { key: "label", label: t("label") }],
      rowLabel: (n) => t("key_n", { n }), newRow: newKey, addLabel: t("add_key"),
      note: storedKeys ? t("keys_note") : t("keys_unread") }),
    gridField("defaults", t("defaults"), { rowsOf: defaultsOf, textOf: defaultsText, rowProblem: defaultProblem,
      problemColumns: defaultColumns, columns: [{ key: "vendor", label: t("vendor") }, { key: "model", label: t("model") },
        { key: "numbers", label: t("positions") }], rowLabel: (n) => t("default_n", { n }),
      newRow: () => ({ vendor: "", model: "", numbers: "", entry: {} }), addLabel: t("add_default"),
      note: defaultsOf(stored.defaults) ? t("defaults_note") : t("defaults_unread") }),
  ];
  const save = async (changes) => {
    // The server takes the whole template on every write.
    await post(base + query({ id }), { ...stored, ...changes });
    const again = await read.reload();
    onChanged();
    if (!again?.name || Object.entries(changes).some(([n, v]) => String(again[n] ?? "") !== v)) throw new Error(t("not_stored"));
    return t("saved", { name: again.name });
  };
  const drop = () => action.run({ ask: { title: t("delete_title", { name: stored.name }), text: t("delete_text"), confirm: t("delete") },
    work: async () => {
      await post(base + query({ id }), { name: "", buttons: "" });
      onClose(t("deleted", { name: stored.name }));
    } });
  return html`<section class="key-template" aria-label=${t("editing", { name: stored.name })}>
    <h2>${t("editing", { name: stored.name })}</h2>
    <p class="note">${users.length ? t("used_by", { names: users.join(", ") }) : t("unused")}</p>
    <${Problem} text=${read.problem} />
    <${Outcome} of=${action} />
    <${Form} groups=${[{ legend: t("template"), fields }]} stored=${stored} onSave=${save} />
    <div class="form-end">
      <button type="button" class="danger" onClick=${drop}>${t("delete_named", { name: stored.name })}</button>
      <button type="button" onClick=${() => onClose("")}>${t("close")}</button>
    </div>
  </section>`;
}

export default function KeyTemplates() {
  const d = domain.value;
  const base = path`/rest/domain/${d}/button_templates`;
  const [open, setOpen] = useState(null);
  const action = useAction();
  const read = useRead(() => get(base).then((r) => (Array.isArray(r) ? r : [])), [d]);
  const add = async ({ name }) => {
    const typed = name.trim();
    const id = String(await post(base, { name: typed, buttons: keysText([]), models: "[]" }));
    await read.reload();
    setOpen(id);
    return t("made", { name: typed });
  };
  const rows = read.data ?? (read.problem ? [] : null);
  if (!rows) return html`<section data-screen="key-templates"><p role="status">${t("loading")}</p></section>`;
  return html`<section class="key-templates" data-screen="key-templates">
    <h1>${t("title")}</h1>
    <${Problem} text=${read.problem} />
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => String(r.id)} empty=${t("none")} onOpen=${(r) => setOpen(String(r.id))}
      columns=${[{ key: "name", label: t("name") }, { key: "models", label: t("models"),
        value: (r) => (modelsOf(r.models) ?? []).map((m) => `${m.vendor} ${m.model}`).join(", ") }]} />
    <${Form} sends="all" resets groups=${[{ fields: [{ name: "name", kind: "text", label: t("new_name"), required: true,
      check: (v) => (/[<>"&]/.test(v) ? "domain.key_templates.name_wrong" : "") }] }]} submitLabel=${t("create")} onSave=${add} />
    <${Outcome} of=${action} />
    ${open && html`<${Editor} key=${open} base=${base} id=${open} onChanged=${read.reload}
      onClose=${(text) => { setOpen(null); if (text) action.setOutcome({ text }); read.reload(); }} />`}
    <${Catalogue} base=${base} />
  </section>`;
}
