// The domain's phone-key templates (#/key-templates,
// /rest/domain/{d}/button_templates): the templates read whole with the
// extensions on their phones (`?id=N&user=all`), a new template, and one
// template's editor: its name, the models it is for (a JSON list of
// { vendor, model }), its keys (one JSON object) and the models' default
// keys.  A template is deleted by posting it without name or keys, after
// asking.  The model catalogue (`id=all`, and `vendor`+`model` for one
// model's keys) comes from the phone-model script; without one the server
// answers 501 and the screen says so.
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { jsonShape } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.key_templates");

// What is wrong with a JSON field ("" when nothing): `shape` "object" or
// "list"; empty is allowed where `optional`.
export function jsonProblem(typed, shape, optional = false) {
  const found = jsonShape(typed);
  if (found === "empty") return optional ? "" : "domain.key_templates.json_empty";
  if (found === "wrong") return "domain.key_templates.json_wrong";
  return found === shape ? "" : "domain.key_templates.json_" + shape;
}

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
  const [message, setMessage] = useState("");
  const fail = (error) => setMessage(error?.status === 501 ? t("no_catalogue") : errorText(error));
  const load = () => get(base + query({ id: "all" })).then((a) => setModels(catalogueModels(a)), fail);
  const show = (m) => get(base + query({ vendor: m.vendor, model: m.model })).then((k) => setKeys({ ...m, keys: k }), fail);
  return html`<details class="catalogue"><summary>${t("catalogue")}</summary>
    <div class="form-end"><button type="button" onClick=${load}>${t("load_catalogue")}</button>
      <p class="message" role="status">${message}</p></div>
    ${models && models.length === 0 && html`<p class="empty">${t("no_models")}</p>`}
    ${models && html`<ul>${models.map((m) => html`<li key=${m.vendor + m.model}>
      <button type="button" class="link" onClick=${() => show(m)}>${m.vendor} ${m.model}</button></li>`)}</ul>`}
    ${keys && html`<h3>${keys.vendor} ${keys.model}</h3><pre class="file-text">${JSON.stringify(keys.keys, null, 2)}</pre>`}
  </details>`;
}

function Editor({ base, id, onChanged, onClose }) {
  const [stored, setStored] = useState(null);
  const [users, setUsers] = useState([]);
  const [problem, setProblem] = useState("");
  const read = async () => {
    const all = await get(base);
    const row = (Array.isArray(all) ? all : []).find((x) => String(x.id) === String(id));
    setStored(row ? { name: row.name ?? "", models: row.models ?? "", buttons: row.buttons ?? "", defaults: row.defaults ?? "" } : {});
    return row;
  };
  useEffect(() => {
    read().catch((e) => setProblem(errorText(e)));
    get(base + query({ id, user: "all" })).then((u) => setUsers(Array.isArray(u) ? u : []), () => {});
  }, [id]);
  if (!stored) return html`<p role="status">${problem || t("loading")}</p>`;
  const fields = [
    { name: "name", kind: "text", label: t("name"), required: true, maxLength: 100, check: (v) => (/[<>"&]/.test(v) ? "domain.key_templates.name_wrong" : "") },
    { name: "models", kind: "lines", label: t("models"), rows: 3, check: (v) => jsonProblem(v, "list", true) },
    { name: "buttons", kind: "lines", label: t("buttons"), rows: 8, required: true, check: (v) => jsonProblem(v, "object") },
    { name: "defaults", kind: "lines", label: t("defaults"), rows: 3 },
  ];
  const save = async (changes) => {
    // The server takes the whole template on every write.
    await post(base + query({ id }), { ...stored, ...changes });
    const again = await read();
    onChanged();
    if (!again || Object.entries(changes).some(([n, v]) => String(again[n] ?? "") !== v)) throw new Error(t("not_stored"));
    return t("saved", { name: again.name });
  };
  const drop = async () => {
    if (!(await confirmAction({ title: t("delete_title", { name: stored.name }), text: t("delete_text"), confirm: t("delete") }))) return;
    try {
      await post(base + query({ id }), { name: "", buttons: "" });
      onClose(t("deleted", { name: stored.name }));
    } catch (error) {
      setProblem(errorText(error));
    }
  };
  return html`<section class="key-template" aria-label=${t("editing", { name: stored.name })}>
    <h2>${t("editing", { name: stored.name })}</h2>
    <p class="note">${users.length ? t("used_by", { names: users.join(", ") }) : t("unused")}</p>
    ${problem && html`<p class="message error" role="alert">${problem}</p>`}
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
  const [rows, setRows] = useState(null);
  const [open, setOpen] = useState(null);
  const [name, setName] = useState("");
  const [message, setMessage] = useState(null);
  const read = () => get(base).then((r) => setRows(Array.isArray(r) ? r : []), (e) => { setRows([]); setMessage({ text: errorText(e), error: true }); });
  useEffect(() => { read(); }, [d]);
  const add = async (e) => {
    e.preventDefault();
    const typed = name.trim();
    if (!typed || /[<>"&]/.test(typed)) return setMessage({ text: t("name_wrong"), error: true });
    try {
      const id = String(await post(base, { name: typed, buttons: "{}", models: "[]" }));
      setName("");
      setMessage({ text: t("made", { name: typed }) });
      await read();
      setOpen(id);
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  if (!rows) return html`<section data-screen="key-templates"><p role="status">${t("loading")}</p></section>`;
  return html`<section class="key-templates" data-screen="key-templates">
    <h1>${t("title")}</h1>
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => String(r.id)} empty=${t("none")} onOpen=${(r) => setOpen(String(r.id))}
      columns=${[{ key: "name", label: t("name") }, { key: "models", label: t("models_column") }]} />
    <form class="form" onSubmit=${add} noValidate>
      <div class="field"><label for="template-new">${t("new_name")}</label>
        <input id="template-new" value=${name} onInput=${(e) => setName(e.currentTarget.value)} /></div>
      <div class="form-end"><button type="submit" class="primary">${t("create")}</button></div>
    </form>
    <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    ${open && html`<${Editor} key=${open} base=${base} id=${open} onChanged=${read}
      onClose=${(text) => { setOpen(null); if (text) setMessage({ text }); read(); }} />`}
    <${Catalogue} base=${base} />
  </section>`;
}
