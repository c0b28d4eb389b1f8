// The kit's form: fields (kit/fields.js, most from the descriptors)
// checked in the browser, each with its label, its note and its problem
// beside it (aria-describedby), and a message after every send, which goes
// when the next action starts (kit/messages.js).  Two uses share it:
//
// - a settings form (the default) sends only the changed fields as strings
//   to `onSave(changes)`, says "Nothing changed" when there are none, and
//   keeps what was typed;
// - an action form (`sends="all"`: a new row, a test, a search, a mail)
//   sends every value as typed to `onSave(values)`; with `resets` it
//   starts again from `stored` after a success.
//
//   html`<${Form} groups=${[{ legend: t("mail"), fields }]} stored=${config}
//          onSave=${async (changes) => { await post(url, changes); }} />`
//   html`<${Form} sends="all" resets groups=${[{ legend: t("new"), fields }]} submitLabel=${t("add")}
//          onSave=${async (values) => { await post(url, values); return t("added"); }} />`
//
// `onSave` answers the message (a string; nothing: "Saved" for settings,
// no message for an action; `false`: nothing was done, e.g. a question
// answered "Cancel", and { cancelled: text } the same with a text to
// show), or throws: a `FieldProblem` puts its text beside
// its field, any other error its text (kit/server.js) at the end.  When
// a check or a `FieldProblem` finds a wrong field, the focus moves to the
// first one once the render has marked it (by its id), whatever its kind.
//
// `groups` is a list of { legend, fields, note, className } (or a function of the
// values, those typed over `stored`, for fields that come and go with
// others); a field's `fill(value)` gives values of other fields when it
// changes (a choice of a predefined text; or a promise of them, a file's
// text once read), its `problem` is one the screen found itself (a
// file it could not read); `onValues(values, name)` tells the screen of
// each change;
// `more` adds buttons that check and send the same values to their own
// `run` ({ label, run, className }); `onCancel` adds "Cancel" (a dialog's
// form); `children` stand after the groups, `end` beside the buttons;
// `submitDisabled` holds the send back (while what it sends is read).
//
// A choice keeps a stored value its choices lack (`keptChoices`), so a
// save never fails on, nor loses, a value the list does not know.
//
// A field's input comes from the row of its kind in `inputs` below; a new
// kind is one row there (and, where it checks its value, one case of
// kit/fields.js problemOf).  Every attribute a field names (inputmode,
// autocomplete, placeholder, spellcheck, type, rows) reaches its input.
import { useEffect, useRef, useState } from "preact/hooks";
import { AccountPicker } from "./account_picker.js";
import { confirmAction } from "./dialog.js";
import { accountWords, changesOf, cleared, keptChoices, problemOf, startValue, valuesOf } from "./fields.js";
import { html } from "./html.js";
import { newRound, useMessage } from "./messages.js";
import { failureText } from "./read.js";
import { text, textsOf } from "./texts.js";

const t = textsOf("kit.form");
let fieldCount = 0;
let formCount = 0;

// What a save throws for a field the server refused: `message` (a text)
// is shown beside the field `name`, which takes the focus.
export class FieldProblem extends Error {
  constructor(name, message) {
    super(message);
    this.name = "FieldProblem";
    this.field = name;
  }
}

// The attributes of a field's input that the field itself names; a
// number (and a duration of one unit) is typed on the numeric keys unless
// the field says otherwise.
const attributeNames = ["inputmode", "autocomplete", "placeholder", "spellcheck"];
function attributesOf(field) {
  const numeric = field.kind === "number" || (field.kind === "duration" && field.unit !== "period");
  const found = numeric ? { inputmode: "numeric" } : field.kind === "email" ? { inputmode: "email" } : {};
  for (const name of attributeNames) if (field[name] !== undefined) found[name] = field[name];
  return found;
}

// The inputs by kind: each gets { id, field, value, onChange, invalid,
// describedBy, generation } and answers the input (without the label).
const inputs = {
  text: ({ id, field, value, onChange, invalid, describedBy }) => html`<input id=${id} type=${field.type ?? "text"}
    value=${value} onInput=${(e) => onChange(e.currentTarget.value)} readOnly=${field.readOnly || undefined}
    required=${field.required} aria-invalid=${invalid} aria-describedby=${describedBy} ...${attributesOf(field)} />`,
  lines: ({ id, field, value, onChange, invalid, describedBy }) => html`<textarea id=${id} rows=${field.rows ?? 4}
    value=${value} onInput=${(e) => onChange(e.currentTarget.value)} readOnly=${field.readOnly || undefined}
    required=${field.required} aria-invalid=${invalid} aria-describedby=${describedBy}
    ...${{ spellcheck: "false", ...attributesOf(field) }}></textarea>`,
  switch: ({ id, field, value, onChange, invalid, describedBy }) => html`<input id=${id} type="checkbox"
    checked=${value === "true"} onChange=${(e) => onChange(String(e.currentTarget.checked))}
    disabled=${field.readOnly || undefined} aria-invalid=${invalid} aria-describedby=${describedBy} />`,
  choice: ({ id, field, value, onChange, invalid, describedBy }) => html`<select id=${id} value=${value}
    onChange=${(e) => onChange(e.currentTarget.value)} disabled=${field.readOnly || undefined} required=${field.required}
    aria-invalid=${invalid} aria-describedby=${describedBy}>
    ${(field.choices ?? []).map((c) => html`<option key=${c.value} value=${c.value} translate=${!c.data}>${c.label}</option>`)}</select>`,
  secret: ({ id, field, value, onChange, invalid, describedBy }) => html`<span class="secret">
    <input id=${id} type="password" value=${value === cleared ? "" : value} onInput=${(e) => onChange(e.currentTarget.value)}
      aria-invalid=${invalid} aria-describedby=${[describedBy, id + "-secret"].filter(Boolean).join(" ")}
      ...${{ autocomplete: "new-password", ...attributesOf(field) }}
      placeholder=${value === cleared ? t("will_clear") : t("stored_hidden")} />
    ${field.clearable !== false && html`<button type="button" onClick=${async () => {
      if (await confirmAction({ title: t("clear_title", { field: field.label }), confirm: t("clear") })) onChange(cleared);
    }}>${t("clear")}</button>`}
    <span id=${id + "-secret"} class="note">${t("secret_note")}</span></span>`,
  file: ({ id, field, onChange, invalid, describedBy, generation }) => html`<input key=${generation} id=${id} type="file"
    accept=${field.accept} multiple=${field.multiple} disabled=${field.readOnly || undefined}
    onChange=${(e) => onChange([...(e.currentTarget.files ?? [])])} aria-invalid=${invalid} aria-describedby=${describedBy} />`,
};
inputs.number = inputs.text;
inputs.duration = inputs.text;

// The text of a problem: a text key of the checks (kit/fields.js, a
// field's own check), or { text } that the server's refusal gave.
function problemText(field, problem) {
  if (!problem) return "";
  return typeof problem === "object" ? problem.text : text(problem, { max: Math.round((field.maxBytes ?? 0) / 1024) });
}

// One field: its label (with its name where `showName`), its input, its
// note and its problem.  `id` is the input's (a form gives each of its
// fields one, by which it moves the focus); `problem` a text key, or
// { text } of a text.
export function Field({ field, id: givenId, value, problem, onChange, generation = 0 }) {
  const ownId = useRef(`field-${++fieldCount}`).current;
  const id = givenId ?? ownId;
  const shown = problemText(field, problem);
  const problemId = id + "-problem";
  const noteId = field.note ? id + "-note" : undefined;
  const describedBy = [shown ? problemId : undefined, noteId].filter(Boolean).join(" ") || undefined;
  if (field.kind === "accounts")
    return html`<${AccountPicker} id=${id} label=${field.label} accounts=${field.accounts ?? []} value=${accountWords(value)}
      ordered=${field.ordered} star=${field.star} single=${field.single} problem=${shown} note=${field.note}
      onChange=${(list) => onChange(list.join(" "))} />`;
  const input = (inputs[field.kind] ?? inputs.text)({ id, field, value: value ?? "", onChange, generation,
    invalid: shown ? "true" : undefined, describedBy });
  return html`<div class=${"field field-" + (field.kind ?? "text")}>
    <label for=${id}>${field.label}${field.showName && html` <code class="name">${field.name}</code>`}</label>
    ${input}
    ${field.note && html`<span id=${noteId} class="note">${field.note}</span>`}
    ${shown && html`<span id=${problemId} class="problem" role="alert">${shown}</span>`}
  </div>`;
}

function FieldGroup({ group, idOf, valueOf, problems, onChange, generation }) {
  const fields = group.fields.map((field) => html`<${Field} key=${field.name} id=${idOf(field.name)} field=${field}
    value=${valueOf(field)} problem=${problems[field.name] || field.problem} generation=${generation}
    onChange=${(v) => onChange(field, v)} />`);
  const note = group.note && html`<p class="note">${group.note}</p>`;
  if (group.legend === undefined) return html`${note}${fields}`;
  return html`<fieldset class=${group.className ? "group " + group.className : "group"}><legend>${group.legend}</legend>${note}${fields}</fieldset>`;
}

const nothingStored = {};

export function Form({
  groups, stored = nothingStored, onSave, submitLabel, submitClass = "primary", submitDisabled = false, sends = "changes", resets = false,
  onValues, more = [], onCancel, cancelLabel, children, end, label, className = "form",
}) {
  const formId = useRef(`form-${++formCount}`).current;
  const [values, setValues] = useState({});
  const [problems, setProblems] = useState({});
  const message = useMessage();
  const [busy, setBusy] = useState(false);
  const [generation, setGeneration] = useState(0);
  const [focus, setFocus] = useState(null);
  const shownGroups = (typeof groups === "function" ? groups({ ...stored, ...values }) : groups)
    .map((g) => ({ ...g, fields: g.fields.map((f) => keptChoices(f, stored)) }));
  const fields = shownGroups.flatMap((g) => g.fields);
  const idOf = (name) => `${formId}-${name}`;
  const valueOf = (field) => (Object.hasOwn(values, field.name) ? values[field.name] : startValue(field, stored));
  // Everything typed is dropped when the stored values change (a read-back;
  // compared by content, so a screen may build `stored` at each render).
  const storedKey = JSON.stringify(stored);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) first.current = false;
    else setValues({});
  }, [storedKey]);
  // The focus moves once the render has marked the wrong field.
  useEffect(() => {
    if (focus) document.getElementById(idOf(focus.name))?.focus();
  }, [focus]);

  const current = () => Object.fromEntries(fields.map((f) => [f.name, valueOf(f)]));
  const change = (field, value) => {
    const more = field.fill?.(value);
    // A fill that reads first (a file's text) fills in once it has.
    if (typeof more?.then === "function") more.then((later) => setValues((v) => ({ ...v, ...later })), () => {});
    const filled = { [field.name]: value, ...(typeof more?.then === "function" ? {} : more ?? {}) };
    setValues({ ...values, ...filled });
    const next = { ...current(), ...filled };
    const { [field.name]: _, ...others } = problems;
    const found = problemOf(field, value);
    setProblems(found ? { ...others, [field.name]: found } : others);
    onValues?.(next, field.name);
  };
  const wrong = (found) => {
    setProblems(found);
    const at = fields.find((f) => found[f.name]);
    if (at) setFocus({ name: at.name });
  };
  // A send is an action of its own: what an earlier one said goes.
  const send = async (run) => {
    const mine = newRound();
    const setMessage = (m) => message.say(m?.text, m?.error, mine);
    const typed = current();
    const found = {};
    for (const field of fields) {
      const problem = problemOf(field, typed[field.name]) || field.problem;
      if (problem) found[field.name] = problem;
    }
    if (Object.keys(found).length) {
      wrong(found);
      setMessage({ text: t("check_fields"), error: true });
      return;
    }
    setProblems({});
    const body = sends === "all" ? valuesOf(fields, typed) : changesOf(fields, stored, typed);
    if (sends !== "all" && !Object.keys(body).length) return setMessage({ text: t("nothing_changed") });
    setBusy(true);
    try {
      const answer = await run(body);
      if (answer === false) return setMessage(null);
      if (typeof answer?.cancelled === "string") return setMessage({ text: answer.cancelled });
      setMessage(typeof answer === "string" ? { text: answer } : sends === "all" ? null : { text: t("saved") });
      if (resets) {
        setValues({});
        setGeneration((g) => g + 1);
      }
    } catch (error) {
      if (error instanceof FieldProblem && fields.some((f) => f.name === error.field)) {
        wrong({ [error.field]: { text: error.message } });
        setMessage(null);
      } else setMessage({ text: failureText(error), error: true });
    } finally {
      setBusy(false);
    }
  };
  const submit = (event) => {
    event.preventDefault();
    if (!busy && !submitDisabled) send(onSave);
  };

  return html`<form class=${className} onSubmit=${submit} noValidate aria-label=${label}>
    ${shownGroups.map((g, i) => html`<${FieldGroup} key=${g.legend ?? i} group=${g} idOf=${idOf} valueOf=${valueOf}
      problems=${problems} onChange=${change} generation=${generation} />`)}
    ${children}
    <div class="form-end">
      <button type="submit" class=${submitClass || undefined} disabled=${busy || submitDisabled}>${submitLabel ?? t("save")}</button>
      ${more.map((m) => html`<button type="button" key=${m.label} class=${m.className} disabled=${busy}
        onClick=${() => send(m.run)}>${m.label}</button>`)}
      ${onCancel && html`<button type="button" onClick=${onCancel}>${cancelLabel ?? t("cancel")}</button>`}
      ${end}
      <p class=${message.shown?.error ? "message error" : "message"} role="status">${message.shown?.text ?? ""}</p>
    </div>
  </form>`;
}
