// The kit's form: fields made from descriptors (kit/fields.js), checked
// in the browser, saved by the screen's `onSave(changes)` with only the
// changed fields as strings, and a message after every write: what the
// screen's save returns (or "Saved"), "Nothing changed", or the server's
// refusal.  A field's problem shows beside it (aria-describedby) and the
// first wrong field takes the focus.
//
//   html`<${Form} groups=${[{ legend: t("mail"), fields }]} stored=${config}
//          onSave=${async (changes) => { await post(url, changes); }} />`
//
// `FieldGroup` renders one group of fields (a fieldset); `Field` one
// field.  A secret field shows "Stored, hidden", keeps its value while
// left empty and has a "Clear" button that asks first (unless the field
// is `clearable: false`); a `readOnly` field is shown and never sent; an
// "accounts" field is the kit's account picker over the field's `accounts`.
// A choice keeps a stored value its choices lack (`keptChoices`), so a
// save never fails on, nor loses, a value the list does not know.
import { useEffect, useRef, useState } from "preact/hooks";
import { AccountPicker } from "./account_picker.js";
import { confirmAction } from "./dialog.js";
import { html } from "./html.js";
import { accountWords, changesOf, cleared, keptChoices, problemOf, problemsOf, startValues } from "./fields.js";
import { errorText } from "./server.js";
import { text, textsOf } from "./texts.js";

const t = textsOf("kit.form");
let fieldCount = 0;

export function Field({ field, value, problem, onChange }) {
  const id = useRef(`field-${++fieldCount}`).current;
  const problemId = id + "-problem";
  const described = problem ? problemId : undefined;
  const readOnly = field.readOnly || undefined;
  const change = (e) => onChange(field.kind === "switch" ? String(e.currentTarget.checked) : e.currentTarget.value);
  if (field.kind === "accounts")
    return html`<${AccountPicker} label=${field.label} accounts=${field.accounts ?? []} value=${accountWords(value)}
      ordered=${field.ordered} star=${field.star} onChange=${(list) => onChange(list.join(" "))} />`;
  let input;
  if (field.kind === "switch")
    input = html`<input id=${id} type="checkbox" checked=${value === "true"} onChange=${change}
      disabled=${readOnly} aria-describedby=${described} />`;
  else if (field.kind === "choice")
    input = html`<select id=${id} value=${value} onChange=${change} disabled=${readOnly} aria-invalid=${problem ? "true" : undefined}
      aria-describedby=${described}>${(field.choices ?? []).map((c) => html`<option value=${c.value} translate=${!c.data}>${c.label}</option>`)}</select>`;
  else if (field.kind === "lines")
    input = html`<textarea id=${id} rows=${field.rows ?? 4} value=${value} onInput=${change} spellcheck="false" readOnly=${readOnly}
      required=${field.required} aria-invalid=${problem ? "true" : undefined} aria-describedby=${described}></textarea>`;
  else if (field.kind === "secret")
    input = html`<span class="secret">
      <input id=${id} type="password" autocomplete="new-password" value=${value === cleared ? "" : value}
        placeholder=${value === cleared ? t("will_clear") : t("stored_hidden")} onInput=${change}
        aria-describedby=${[described, id + "-note"].filter(Boolean).join(" ")} />
      ${field.clearable !== false && html`<button type="button" onClick=${async () => { if (await confirmAction({ title: t("clear_title", { field: field.label }), confirm: t("clear") })) onChange(cleared); }}>${t("clear")}</button>`}
      <span id=${id + "-note"} class="note">${t("secret_note")}</span></span>`;
  else
    input = html`<input id=${id} type=${field.type ?? "text"} value=${value} onInput=${change} readOnly=${readOnly}
      inputmode=${field.kind === "number" || (field.kind === "duration" && field.unit !== "period") ? "numeric" : undefined} required=${field.required}
      aria-invalid=${problem ? "true" : undefined} aria-describedby=${described} />`;
  return html`<div class=${"field field-" + field.kind}>
    <label for=${id}>${field.label}${field.showName && html` <code class="name">${field.name}</code>`}</label>
    ${input}
    ${problem && html`<span id=${problemId} class="problem" role="alert">${text(problem)}</span>`}
  </div>`;
}

function FieldGroup({ legend, fields, values, problems, onChange }) {
  return html`<fieldset class="group"><legend>${legend}</legend>
    ${fields.map((field) => html`<${Field} key=${field.name} field=${field} value=${values[field.name]}
      problem=${problems[field.name]} onChange=${(v) => onChange(field.name, v)} />`)}
  </fieldset>`;
}

const nothingStored = {};

export function Form({ groups: given, stored = nothingStored, onSave, submitLabel }) {
  const groups = given.map((g) => ({ ...g, fields: g.fields.map((f) => keptChoices(f, stored)) }));
  const fields = groups.flatMap((g) => g.fields);
  const [values, setValues] = useState(() => startValues(fields, stored));
  const [problems, setProblems] = useState({});
  const [message, setMessage] = useState(null);
  const [busy, setBusy] = useState(false);
  const formRef = useRef(null);
  useEffect(() => setValues(startValues(fields, stored)), [stored]);

  const change = (name, value) => {
    setValues({ ...values, [name]: value });
    const field = fields.find((f) => f.name === name);
    setProblems({ ...problems, [name]: problemOf(field, value) || undefined });
  };
  const submit = async (event) => {
    event.preventDefault();
    const found = problemsOf(fields, values);
    setProblems(found);
    const first = fields.find((f) => found[f.name]);
    if (first) {
      setMessage({ text: t("check_fields"), error: true });
      formRef.current?.querySelector(`[aria-invalid="true"], .field-${first.kind} input`)?.focus();
      return;
    }
    const changes = changesOf(fields, stored, values);
    if (!Object.keys(changes).length) return setMessage({ text: t("nothing_changed") });
    setBusy(true);
    try {
      const answer = await onSave(changes);
      setMessage({ text: typeof answer === "string" ? answer : t("saved") });
    } catch (error) {
      setMessage({ text: error?.reason ? errorText(error) : error?.message || errorText(error), error: true });
    } finally {
      setBusy(false);
    }
  };

  return html`<form ref=${formRef} class="form" onSubmit=${submit} noValidate>
    ${groups.map((g) => html`<${FieldGroup} key=${g.legend} legend=${g.legend} fields=${g.fields} values=${values}
      problems=${problems} onChange=${change} />`)}
    <div class="form-end">
      <button type="submit" class="primary" disabled=${busy}>${submitLabel ?? t("save")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </form>`;
}
