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
// show), or throws: a `FieldProblem` puts its text beside its field, and
// so does the server's refusal that names a member (400 {"error","name"},
// kit/server.js refusalOf: a value of the wrong form, a weak password, a
// name another holds), in the kit's words for the server's (kit/fields.js
// serverProblem), on the field of that name or the one `refusedAs` maps
// it to ({ member: field }); any other error its text at the end.  When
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
// `submitDisabled` holds the send back (while what it sends is read);
// `label` names the form, `role` makes it a landmark ("search").
//
// A choice keeps a stored value its choices lack (`keptChoices`), so a
// save never fails on, nor loses, a value the list does not know.
//
// A field's input comes from the row of its kind in `inputs` below; a new
// kind is one row there (and, where it checks its value, one case of
// kit/fields.js problemOf).  Every attribute a field names (inputmode,
// autocomplete, placeholder, spellcheck, type, rows) reaches its input.
// The lists a kind chooses from are read by its input, once per view:
// the domain's accounts, dial plans, trunks, music-on-hold sources and
// audio files (kit/domain_lists.js),
// the languages and time zones (kit/localization.js).
import { useEffect, useRef, useState } from "preact/hooks";
import { AccountPicker, accountOptions, PickOne } from "./account_picker.js";
import { CellRule } from "./cell_rule.js";
import { confirmAction } from "./dialog.js";
import { accountsUnread, useAccounts, useAudioFiles, useDialPlans, useMusicSources, useTrunks } from "./domain_lists.js";
import { DurationInput } from "./duration_input.js";
import { ringToneChoices, useRingTones } from "./ring_tones.js";
import { EditTable } from "./edit_table.js";
import { accountWords, changesOf, choicesOf, cleared, keptChoices, problemOf, serverProblem, startValue, valuesOf, withKept } from "./fields.js";
import { html } from "./html.js";
import { useLocalization } from "./localization.js";
import { newRound, useMessage } from "./messages.js";
import { keepFocus } from "./focus_keeper.js";
import { failureText } from "./read.js";
import { refusalOf } from "./server.js";
import { domain, language } from "./state.js";
import { text, textsOf } from "./texts.js";
import { TimeRanges } from "./time_ranges.js";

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

// The attributes of a field's input that the field itself names, after
// those of its kind.
const attributeNames = ["inputmode", "autocomplete", "placeholder", "spellcheck"];
const kindAttributes = { number: { inputmode: "numeric" }, email: { inputmode: "email", spellcheck: "false", autocomplete: "off" },
  addresses: { spellcheck: "false", autocomplete: "off", placeholder: "192.168.1.0/24 10.0.0.1" },
  host_port: { spellcheck: "false", autocomplete: "off", placeholder: "sip.example.com:5060" },
  telephone: { inputmode: "tel", autocomplete: "off" },
  port: { inputmode: "numeric", autocomplete: "off" }, ip_address: { spellcheck: "false", autocomplete: "off", placeholder: "192.0.2.10" },
  url: { inputmode: "url", spellcheck: "false", autocomplete: "off", placeholder: "https://example.com/" },
  mac: { spellcheck: "false", autocomplete: "off", placeholder: "00:11:22:aa:bb:cc" }, date: { autocomplete: "off", placeholder: "2026-01-31" },
  money: { inputmode: "decimal", autocomplete: "off" }, dscp: { spellcheck: "false", autocomplete: "off", placeholder: "ef" },
  decimal: { inputmode: "decimal", autocomplete: "off" }, host_name: { spellcheck: "false", autocomplete: "off", placeholder: "pbx.example.com" },
  schedule: { spellcheck: "false", autocomplete: "off", placeholder: "0:00" }, levels: { spellcheck: "false", autocomplete: "off" } };
function attributesOf(field) {
  const found = { ...kindAttributes[field.kind] };
  for (const name of attributeNames) if (field[name] !== undefined) found[name] = field[name];
  return found;
}

// The inputs by kind, each a component of { id, field, value, onChange,
// invalid, describedBy, generation, setCheck }: `setCheck(check)` adds a
// check the input alone can make (a name its list lacks) to the form's.
// A row marked `group` is several controls under one name (its label
// names the group); one marked `whole` draws its label, note and problem
// itself.
const TextInput = ({ id, field, value, onChange, invalid, describedBy }) => html`<input id=${id} type=${field.type ?? "text"}
  value=${value} onInput=${(e) => onChange(e.currentTarget.value)} readOnly=${field.readOnly || undefined}
  required=${field.required} aria-invalid=${invalid} aria-describedby=${describedBy} ...${attributesOf(field)} />`;

const Lines = ({ id, field, value, onChange, invalid, describedBy }) => html`<textarea id=${id} rows=${field.rows ?? 4}
  value=${value} onInput=${(e) => onChange(e.currentTarget.value)} readOnly=${field.readOnly || undefined}
  required=${field.required} aria-invalid=${invalid} aria-describedby=${describedBy}
  ...${{ spellcheck: "false", ...attributesOf(field) }}></textarea>`;

const Select = ({ id, field, value, onChange, invalid, describedBy, choices }) => html`<select id=${id} value=${value}
  onChange=${(e) => onChange(e.currentTarget.value)} disabled=${field.readOnly || undefined} required=${field.required}
  aria-invalid=${invalid} aria-describedby=${describedBy}>
  ${choices.map((c) => html`<option key=${c.value} value=${c.value} translate=${!c.data}>${c.label}</option>`)}</select>`;

// A choice, or with `multiple` a list of choices in their order (the list
// picker, its entries the choices; a stored word they lack is kept).
function Choice(props) {
  const { field } = props;
  if (!field.multiple) return html`<${Select} ...${props} choices=${field.choices ?? []} />`;
  const options = (field.choices ?? []).filter((c) => c.value !== "").map((c) => ({ value: c.value, label: c.label === c.value ? "" : c.label }));
  return html`<${ListPicker} ...${props} field=${{ ...field, ordered: true }} options=${options} />`;
}

// A ring tone of the domain's, by its name in the page's language.
function RingTone(props) {
  const tones = useRingTones();
  return html`<${Select} ...${props} choices=${ringToneChoices(tones, props.value, props.field.notSet ?? t("not_set"))} />`;
}

// A switch is a check box; one whose empty value means "as the domain or
// system says" (`notSet`) chooses among that, on and off.
function Switch(props) {
  const { id, field, value, onChange, invalid, describedBy } = props;
  if (field.notSet !== undefined)
    return html`<${Select} ...${props} choices=${withKept([{ value: "", label: field.notSet }, { value: "true", label: t("on") },
      { value: "false", label: t("off") }], value)} />`;
  return html`<input id=${id} type="checkbox" checked=${value === "true"} onChange=${(e) => onChange(String(e.currentTarget.checked))}
    disabled=${field.readOnly || undefined} aria-invalid=${invalid} aria-describedby=${describedBy} />`;
}

const Secret = ({ id, field, value, onChange, invalid, describedBy }) => html`<span class="secret">
  <input id=${id} type="password" value=${value === cleared ? "" : value} onInput=${(e) => onChange(e.currentTarget.value)}
    aria-invalid=${invalid} aria-describedby=${[describedBy, id + "-secret"].filter(Boolean).join(" ")}
    ...${{ autocomplete: "new-password", ...attributesOf(field) }}
    placeholder=${value === cleared ? t("will_clear") : t("stored_hidden")} />
  ${field.clearable !== false && html`<button type="button" onClick=${async () => {
    if (await confirmAction({ title: t("clear_title", { field: field.label }), confirm: t("clear") })) onChange(cleared);
  }}>${t("clear")}</button>`}
  <span id=${id + "-secret"} class="note">${t("secret_note")}</span></span>`;

const File = ({ id, field, onChange, invalid, describedBy, generation }) => html`<input key=${generation} id=${id} type="file"
  accept=${field.accept} multiple=${field.multiple} disabled=${field.readOnly || undefined}
  onChange=${(e) => onChange([...(e.currentTarget.files ?? [])])} aria-invalid=${invalid} aria-describedby=${describedBy} />`;

const Time = ({ id, field, value, onChange, invalid, describedBy }) => html`<${TimeRanges} id=${id} label=${field.label}
  value=${value} onChange=${onChange} invalid=${invalid} describedBy=${describedBy} />`;

// The lists the pickers take their entries from: the field's own (a
// screen's useAccounts, `accountsUnread` until it is read) or the working
// domain's.  `known` once the list is read: only then is a name it lacks
// unknown.
function useAccountOptions(field) {
  const kinds = field.account_kinds?.length ? field.account_kinds : undefined;
  const read = useAccounts(field.accounts ? "" : domain.value, kinds);
  const rows = field.accounts ?? read.accounts;
  const known = field.accounts ? field.accounts !== accountsUnread : read.loaded && !read.problem;
  return { options: accountOptions(rows, { withKind: !kinds }), known };
}

// A picker of a list (the `multiple` kinds, and "accounts"): its own
// label, note and problem.
function ListPicker({ id, field, value, onChange, problem, options, known, free }) {
  return html`<${AccountPicker} id=${id} label=${field.label} options=${options} known=${known} value=${accountWords(value)}
    ordered=${field.ordered} star=${field.star} single=${field.single} free=${free} problem=${problem} note=${field.note}
    onChange=${(list) => onChange(list.join(" "))} />`;
}

function Account(props) {
  const { field, value, setCheck } = props;
  const { options, known } = useAccountOptions(field);
  if (field.multiple || field.kind === "accounts") return html`<${ListPicker} ...${props} options=${options} known=${known} />`;
  setCheck((v) => (known && v.trim() && !options.some((o) => o.value === v.trim()) && !(field.star && v.trim() === "*")
    ? "kit.account_picker.unknown" : ""));
  return html`<${PickOne} ...${props} value=${value} options=${options} listLabel=${text("kit.account_picker.offered", { label: field.label })} />`;
}

// A number to dial: typed, or an account of the domain taken from the list.
function PhoneNumber(props) {
  const { field } = props;
  const { options } = useAccountOptions(field);
  if (field.multiple)
    return html`<${ListPicker} ...${props} options=${options} free=${(w) => problemOf({ kind: "phone_number" }, w)} />`;
  return html`<${PickOne} ...${props} options=${options} listLabel=${text("kit.account_picker.offered", { label: field.label })} />`;
}

// A choice of a list read from the server; "not set" first, and a stored
// value the list lacks kept (labelled `keptLabel(value)` where given).
const ListChoice = ({ entries, keptLabel, ...props }) => html`<${Select} ...${props}
  choices=${choicesOf(entries ?? [], props.value, props.field.notSet ?? t("not_set"), keptLabel)} />`;
const DialPlan = (props) => html`<${ListChoice} ...${props} entries=${useDialPlans(domain.value)} />`;
// A source or file by its id; one that is gone from a list read is named
// so (a user reads none).
function MusicOnHold(props) {
  const sources = useMusicSources(domain.value);
  return html`<${ListChoice} ...${props} entries=${sources} keptLabel=${sources && ((id) => t("gone_source", { id }))} />`;
}
// An audio file of the domain's, or the ringback tone the system ships
// (or a file's path).
function AudioFile(props) {
  const files = useAudioFiles(domain.value);
  return html`<${ListChoice} ...${props} entries=${[{ name: t("shipped_ringback"), value: shippedRingback }, ...(files ?? [])]}
    keptLabel=${files && ((id) => (/^\d+$/.test(id) ? t("gone_audio", { id }) : id))} />`;
}
const shippedRingback = "$t/ringback.wav";
const Trunk = (props) => html`<${ListChoice} ...${props} entries=${useTrunks(domain.value)} />`;
const TimeZone = (props) => html`<${ListChoice} ...${props} entries=${useLocalization()?.zones} />`;
// A list of languages may also name one the server offers none of yet.
function Language(props) {
  const lists = useLocalization();
  const kind = [props.field.languages].flat()[0] ?? "web";
  if (!props.field.multiple) return html`<${ListChoice} ...${props} entries=${lists?.languages(kind)} />`;
  const known = new Map();
  for (const list of [kind, "web", "audio", "tones"]) for (const e of lists?.languages(list) ?? []) if (!known.has(e.value)) known.set(e.value, e);
  const options = [...known.values()].map((e) => ({ value: e.value, label: e.name === e.value ? "" : e.name }));
  return html`<${ListPicker} ...${props} options=${options} free=${(w) => problemOf({ kind: "language", multiple: true }, w)} />`;
}

// Packet capture: off, on until switched off, and, where the server
// keeps a time limit (`timed`), for a number of seconds; a capture
// running until a time shows that time.
function Capture(props) {
  const { id, field, value, onChange, invalid, describedBy } = props;
  const [timing, setTiming] = useState(!!field.timed && /^\d+$/.test(value));
  const until = /^(\d+)(?:\.\d+)? \d+$/.exec(value);
  const mode = timing && /^\d*$/.test(value) ? "for" : value === "" || value === "true" ? value : "kept";
  const choices = [{ value: "", label: t("capture_off") }, { value: "true", label: t("capture_on") },
    ...(field.timed ? [{ value: "for", label: t("capture_for") }] : [])];
  if (mode === "kept")
    choices.push({ value: "kept", label: until ? t("capture_until", { time: new Date(Number(until[1]) * 1000).toLocaleString(language.value) })
      : value, data: !until });
  const chosen = (v) => {
    if (v === "kept") return;
    setTiming(v === "for");
    onChange(v === "for" ? "600" : v);
  };
  return html`<span class="capture">
    <${Select} ...${props} value=${mode} onChange=${chosen} choices=${choices} />
    ${mode === "for" && html`<label class="hidden-label" for=${id + "-seconds"}>${t("capture_seconds", { label: field.label })}</label>
      <${DurationInput} id=${id + "-seconds"} field=${{ ...field, kind: "duration", unit: "s" }} value=${value}
        onChange=${onChange} invalid=${invalid} describedBy=${describedBy} />`}
  </span>`;
}

const Duration = (props) => html`<${DurationInput} ...${props} />`;

// Rows edited in a grid (kit/edit_table.js) whose text is the field's
// value: the field gives `parse(text)` (the rows), `write(rows)` (the
// text), `rowProblem(row, rows)` (a row's problem, a text key, shown
// beside the cell of the column `problemColumns` names for it, else the
// row's first), `columns`, `rowLabel(n)`, `newRow(rows)` and `addLabel`.
// The rows are kept here with keys of their own while they are edited,
// and read again from the value when it changes from outside.
let rowCount = 0;
const keyed = (rows) => rows.map((r) => ({ ...r, key: `row-${++rowCount}` }));
function Grid({ id, field, value, onChange }) {
  const [rows, setRows] = useState(() => keyed(field.parse(value)));
  const last = useRef(value);
  let shown = rows;
  if (value !== last.current) {
    last.current = value;
    if (value !== field.write(rows)) {
      shown = keyed(field.parse(value));
      setRows(shown);
    }
  }
  const change = (next) => {
    setRows(next);
    last.current = field.write(next);
    onChange(last.current);
  };
  const problems = {};
  for (const r of shown) {
    const problem = field.rowProblem?.(r, shown);
    if (problem) problems[r.key] = { text: text(problem), column: field.problemColumns?.[problem] };
  }
  return html`<${EditTable} label=${field.label} labelledBy=${id + "-label"} focusId=${id} rowLabel=${field.rowLabel}
    rows=${shown} rowKey=${(r) => r.key} columns=${field.columns} problems=${problems} addLabel=${field.addLabel}
    newRow=${() => ({ ...field.newRow(shown), key: `row-${++rowCount}` })} onChange=${change} disabled=${field.readOnly} />`;
}

const inputs = {
  text: { input: TextInput },
  number: { input: TextInput },
  email: { input: TextInput },
  addresses: { input: TextInput },
  host_port: { input: TextInput },
  telephone: { input: TextInput },
  port: { input: TextInput },
  ip_address: { input: TextInput },
  url: { input: TextInput },
  mac: { input: TextInput },
  date: { input: TextInput },
  money: { input: TextInput },
  dscp: { input: TextInput },
  decimal: { input: TextInput },
  host_name: { input: TextInput },
  schedule: { input: TextInput },
  levels: { input: TextInput },
  clock: { input: TextInput },
  event_agents: { input: TextInput },
  lines: { input: Lines },
  switch: { input: Switch },
  choice: { input: Choice, whole: (field) => field.multiple },
  ring_tone: { input: RingTone },
  secret: { input: Secret },
  file: { input: File },
  duration: { input: Duration },
  time: { input: Time, group: true },
  account: { input: Account, whole: (field) => field.multiple },
  accounts: { input: Account, whole: () => true },
  phone_number: { input: PhoneNumber, whole: (field) => field.multiple },
  dial_plan: { input: DialPlan },
  music_on_hold: { input: MusicOnHold },
  audio_file: { input: AudioFile },
  cell_rule: { input: CellRule },
  trunk: { input: Trunk },
  time_zone: { input: TimeZone },
  language: { input: Language, whole: (field) => field.multiple },
  capture: { input: Capture },
  grid: { input: Grid, group: true },
};

// The text of a problem: a text key of the checks (kit/fields.js, a
// field's own check), or { text } that the server's refusal gave.
function problemText(field, problem) {
  if (!problem) return "";
  return typeof problem === "object" ? problem.text : text(problem, { max: Math.round((field.maxBytes ?? 0) / 1024) });
}

// The limits of a number, and a duration's too, said beside it.
function rangeNote(field) {
  if (field.kind !== "number" && !(field.kind === "duration" && field.unit !== "period")) return "";
  const high = field.max !== undefined && field.max !== null;
  if (high && field.min !== undefined) return t("range", { min: field.min, max: field.max });
  if (high) return t("at_most", { max: field.max });
  return field.min !== undefined && field.min !== 0 ? t("at_least", { min: field.min }) : "";
}

// One field: its label, its input, its note (ending in the column's or
// setting's name where `showName`, for an administrator who knows the
// names) and its problem.  `id` is the input's (a form gives each of its
// fields one, by which it moves the focus); `problem` a text key, or
// { text } of a text; `setCheck` (from the form) takes the input's own
// check.  A field's own `input` ({ input, group }, as a row of `inputs`)
// stands in for its kind's, so that a screen's input is loaded with it.
export function Field({ field, id: givenId, value, problem, onChange, generation = 0, setCheck = () => {} }) {
  const ownId = useRef(`field-${++fieldCount}`).current;
  const id = givenId ?? ownId;
  // A grid shows its rows' own problems on their cells; only a refusal of
  // the server (a { text }) is said beside the whole grid.
  const shown = field.kind === "grid" && typeof problem === "string" ? "" : problemText(field, problem);
  const row = field.input ?? inputs[field.kind] ?? inputs.text;
  const Input = row.input;
  // A field another one shows (`shownBy`, such as the columns of a grid
  // that edits two) is kept and sent, but drawn by that one.
  if (field.shownBy) return null;
  const props = { id, field, value: value ?? "", onChange, generation, setCheck, invalid: shown ? "true" : undefined };
  if (row.whole?.(field)) return html`<${Input} ...${props} problem=${shown} />`;
  const limits = rangeNote(field);
  const note = [field.note, limits].filter(Boolean).join(" ");
  const problemId = id + "-problem";
  const noteId = note || field.showName ? id + "-note" : undefined;
  const describedBy = [shown ? problemId : undefined, noteId].filter(Boolean).join(" ") || undefined;
  const name = field.showName && html`${note ? " " : ""}<code class="name" translate=${false}>${field.name}</code>`;
  return html`<div class=${"field field-" + (field.kind ?? "text") + (field.kind === "switch" && field.notSet !== undefined ? "-choice" : "")}>
    ${row.group ? html`<span class="label" id=${id + "-label"}>${field.label}</span>`
      : html`<label for=${id}>${field.label}</label>`}
    <${Input} ...${props} describedBy=${describedBy} />
    ${noteId && html`<span id=${noteId} class="note">${note}${name}</span>`}
    ${shown && html`<span id=${problemId} class="problem" role="alert">${shown}</span>`}
  </div>`;
}

function FieldGroup({ group, idOf, valueOf, problems, onChange, generation, checks }) {
  const fields = group.fields.map((field) => html`<${Field} key=${field.name} id=${idOf(field.name)} field=${field}
    value=${valueOf(field)} problem=${problems[field.name] || field.problem} generation=${generation}
    onChange=${(v) => onChange(field, v)} setCheck=${(check) => { checks[field.name] = check; }} />`);
  const note = group.note && html`<p class="note">${group.note}</p>`;
  if (group.legend === undefined) return html`${note}${fields}`;
  return html`<fieldset class=${group.className ? "group " + group.className : "group"}><legend>${group.legend}</legend>${note}${fields}</fieldset>`;
}

const nothingStored = {};
const noNames = {};

export function Form({
  groups, stored = nothingStored, onSave, submitLabel, submitClass = "primary", submitDisabled = false, sends = "changes", resets = false,
  onValues, more = [], onCancel, cancelLabel, children, end, label, className = "form", refusedAs = noNames, role,
}) {
  const formId = useRef(`form-${++formCount}`).current;
  const [values, setValues] = useState({});
  const [problems, setProblems] = useState({});
  const message = useMessage();
  const [busy, setBusy] = useState(false);
  const [generation, setGeneration] = useState(0);
  const [focus, setFocus] = useState(null);
  // The checks the inputs make themselves (a name their list lacks).
  const checks = useRef({}).current;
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
    const found = problemOf(field, value) || checks[field.name]?.(String(value ?? ""));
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
    // A settings form checks what was changed: a stored value the checks
    // would refuse (written by an older client, or by hand) does not hold
    // back the others, and is sent only as it is changed.
    for (const field of fields) {
      if (sends !== "all" && !field.required && !field.problem && String(typed[field.name] ?? "") === String(startValue(field, stored))) continue;
      const problem = problemOf(field, typed[field.name]) || checks[field.name]?.(String(typed[field.name] ?? "")) || field.problem;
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
    const restoreFocus = keepFocus();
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
      const refused = refusalOf(error);
      const at = refused && (refusedAs[refused.name] ?? refused.name);
      if (error instanceof FieldProblem && fields.some((f) => f.name === error.field)) {
        wrong({ [error.field]: { text: error.message } });
        setMessage(null);
      } else if (at && fields.some((f) => f.name === at)) {
        wrong({ [at]: serverProblem(refused.word) });
        setMessage({ text: t("refused_field"), error: true });
      } else setMessage({ text: failureText(error), error: true });
    } finally {
      setBusy(false);
      restoreFocus();
    }
  };
  const submit = (event) => {
    event.preventDefault();
    if (!busy && !submitDisabled) send(onSave);
  };

  return html`<form class=${className} role=${role} onSubmit=${submit} noValidate aria-label=${label}>
    ${shownGroups.map((g, i) => html`<${FieldGroup} key=${g.legend ?? i} group=${g} idOf=${idOf} valueOf=${valueOf}
      problems=${problems} onChange=${change} generation=${generation} checks=${checks} />`)}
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
