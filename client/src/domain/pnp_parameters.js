// The plug-and-play parameters of the phone files at one level: the
// domain's (#/pnp-parameters), an extension's (its editor's tab,
// domain/extension_parameters.js) or the system's
// (system/pnp_parameters.js).  The form is generated from the resource's
// own list (`{base}`: name, label, vendor, text area or one line, the
// value that applies without this level's, and whether this level
// overrides it), grouped by vendor.  "Save" posts the name and value (a
// one-line value loses its white space on the server); "Use the default"
// deletes this level's value (DELETE ?name=, the system's by an empty
// value).  Every write reads the list again.
import { useEffect, useRef, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { errorText, get, path, post, query, remove } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.pnp_parameters");
let count = 0;

// The parameters by vendor, in the list's order: [{ vendor, items }].
export function byVendor(list) {
  const groups = [];
  for (const p of list ?? []) {
    const vendor = p.vendor || "";
    let group = groups.find((g) => g.vendor === vendor);
    if (!group) groups.push((group = { vendor, items: [] }));
    group.items.push(p);
  }
  return groups;
}

function Parameter({ parameter, base, system, onChanged }) {
  const id = useRef(`parameter-${++count}`).current;
  const [value, setValue] = useState(parameter.override ? parameter.value : "");
  const [message, setMessage] = useState(null);
  useEffect(() => setValue(parameter.override ? parameter.value : ""), [parameter.value, parameter.override]);
  const label = parameter.display || parameter.name;
  const act = async (work, done) => {
    try {
      await work();
      const again = await onChanged();
      const now = again.find((p) => p.name === parameter.name);
      setMessage(done(now));
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  const save = (e) => {
    e.preventDefault();
    if (!value.trim()) return setMessage({ text: t("empty"), error: true });
    act(() => post(base, { name: parameter.name, value }),
      (now) => (now?.override ? { text: t("saved", { name: label }) } : { text: t("not_saved", { name: label }), error: true }));
  };
  const reset = () => act(() => (system ? post(base, { name: parameter.name, value: "" }) : remove(base + query({ name: parameter.name }))),
    (now) => (now?.override ? { text: t("not_saved", { name: label }), error: true } : { text: t("reset_done", { name: label }) }));
  const input = parameter.textarea
    ? html`<textarea id=${id} rows="4" spellcheck="false" value=${value} placeholder=${parameter.default}
        aria-describedby=${id + "-default"} onInput=${(e) => setValue(e.currentTarget.value)}></textarea>`
    : html`<input id=${id} value=${value} placeholder=${parameter.default} aria-describedby=${id + "-default"}
        onInput=${(e) => setValue(e.currentTarget.value)} />`;
  return html`<form class="form parameter" onSubmit=${save} noValidate>
    <div class=${parameter.textarea ? "field field-lines" : "field"}>
      <label for=${id}>${label} <code class="name">${parameter.name}</code></label>
      ${input}
      <span id=${id + "-default"} class="note">${parameter.override ? t("own_value") : t("default_is", { value: parameter.default || t("nothing") })}</span>
    </div>
    <div class="form-end">
      <button type="submit" class="primary">${t("save_named", { name: label })}</button>
      ${parameter.override && html`<button type="button" onClick=${reset}>${t("reset_named", { name: label })}</button>`}
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </form>`;
}

// The parameters of one level; `base` is its parameters resource.
export function Parameters({ base, system = false }) {
  const [list, setList] = useState(null);
  const [problem, setProblem] = useState("");
  const read = async () => {
    try {
      const answer = await get(base);
      const shown = Array.isArray(answer) ? answer : [];
      setList(shown);
      return shown;
    } catch (error) {
      setProblem(errorText(error));
      setList([]);
      return [];
    }
  };
  useEffect(() => { read(); }, [base]);
  if (!list) return html`<p role="status">${t("loading")}</p>`;
  return html`<div class="pnp-parameters">
    ${problem && html`<p class="message error" role="alert">${problem}</p>`}
    ${list.length === 0 && html`<p class="empty">${t("none")}</p>`}
    ${byVendor(list).map((g) => html`<fieldset class="group" key=${g.vendor}><legend>${g.vendor || t("every_vendor")}</legend>
      ${g.items.map((p) => html`<${Parameter} key=${p.name} parameter=${p} base=${base} system=${system} onChanged=${read} />`)}
    </fieldset>`)}
  </div>`;
}

export default function DomainParameters() {
  return html`<section data-screen="pnp-parameters"><h1>${t("title")}</h1>
    <${Parameters} base=${path`/rest/domain/${domain.value}/parameters`} /></section>`;
}
