// The logic of the kit's forms, without the DOM: the check of a field's
// value and the changes a save sends.
//
// A field is a descriptor (client/src/kit/descriptors.js: name, kind,
// default) with what the screen adds: a label, choices, whether it is
// required, bounds, and a check of its own (value -> text or "").  Kinds:
// "text", "lines" (text of several lines), "number" (a whole number), "duration" (a whole
// number of its `unit`, or with the unit "period" a number with an optional unit letter
// s, m, h, d or w), "switch" ("true" or "false"),
// "choice" (one of `choices`, each { value, label }), "email" (an
// address, or with `multiple` a list of them, each maybe with a display
// name: kit/addresses.js emailAddresses), "secret",
// "accounts" (names of the domain's accounts separated by blanks, picked
// from the field's `accounts` by the kit's account picker) and "file"
// (the files chosen, a list of File, each at most `maxBytes`).  A field
// marked `readOnly` is shown but never checked or sent (a column the
// server ignores from this caller), one marked `sent: false` only helps
// to fill in others; a secret marked `clearable: false` has no "Clear"
// (the server would keep an empty value as a value).  A required field
// of blanks only is empty; `missing` names the text key said then (what
// to fill in, in the screen's words), else the kit's own.
//
// The server stores what it is sent, and other JSON types than strings
// as empty, so a settings save sends only the fields that changed, always
// as strings (`changesOf`); an action (a new row, a test, a search) sends
// every value as typed (`valuesOf`).  A secret field is write-only: the
// server never answers its value, so its field starts empty; left empty
// it is kept (not sent), a typed value replaces it, and "Clear" (after a
// confirmation) sends "".

import { emailAddresses } from "./addresses.js";

export const cleared = Symbol("cleared");

// The text key of what is wrong with the value ("" when nothing is), from
// the kit's own texts (kit.form.*) or the field's own check.
export function problemOf(field, value) {
  if (field.readOnly) return "";
  if (field.kind === "file") return fileProblem(field, value);
  const text = value === cleared ? "" : String(value ?? "");
  if (text.trim() === "") return field.required && field.kind !== "secret" ? field.missing ?? "kit.form.required" : "";
  if (field.kind === "duration" && field.unit === "period") {
    if (!/^\d+[smhdw]?$/.test(text.trim())) return "kit.form.not_period";
  } else if (field.kind === "number" || field.kind === "duration") {
    if (!/^-?\d+$/.test(text.trim())) return "kit.form.not_number";
    const n = Number(text);
    if (field.min !== undefined && n < field.min) return "kit.form.too_small";
    if (field.max !== undefined && n > field.max) return "kit.form.too_large";
  }
  if (field.kind === "switch" && text !== "true" && text !== "false") return "kit.form.not_switch";
  if (field.kind === "choice" && !(field.choices ?? []).some((c) => c.value === text)) return "kit.form.not_choice";
  if (field.kind === "email") {
    const addresses = emailAddresses(text);
    if (!addresses || (!field.multiple && addresses.length !== 1)) return field.multiple ? "kit.form.not_emails" : "kit.form.not_email";
  }
  if (field.maxLength !== undefined && text.length > field.maxLength) return "kit.form.too_long";
  return field.check ? field.check(text) : "";
}

function fileProblem(field, files) {
  const list = Array.isArray(files) ? files : [];
  if (!list.length) return field.required ? field.missing ?? "kit.upload.none" : "";
  if (field.maxBytes !== undefined && list.some((f) => f.size > field.maxBytes)) return "kit.upload.too_large";
  return field.check ? field.check(list) : "";
}

// Every field's problem, by name (only the fields that have one).
export function problemsOf(fields, values) {
  const problems = {};
  for (const field of fields) {
    const problem = problemOf(field, values[field.name]);
    if (problem) problems[field.name] = problem;
  }
  return problems;
}

// The members a save sends: each changed field as a string; a secret only
// when typed (its new value) or cleared ("").
export function changesOf(fields, initial, values) {
  const changes = {};
  for (const field of fields) {
    const value = values[field.name];
    if (field.readOnly || field.sent === false) continue;
    if (field.kind === "file") {
      if (value?.length) changes[field.name] = value;
      continue;
    }
    if (field.kind === "secret") {
      if (value === cleared) changes[field.name] = "";
      else if (value !== undefined && value !== "") changes[field.name] = String(value);
      continue;
    }
    const before = String(initial[field.name] ?? field.default ?? "");
    const after = String(value ?? "");
    if (value !== undefined && after !== before) changes[field.name] = after;
  }
  return changes;
}

// The members an action sends: every field's value as typed (a string;
// the files of a file field), a secret "" unless typed; read-only and
// helping fields left out.
export function valuesOf(fields, values) {
  const sent = {};
  for (const field of fields) {
    if (field.readOnly || field.sent === false) continue;
    const value = values[field.name];
    if (field.kind === "file") sent[field.name] = Array.isArray(value) ? value : [];
    else sent[field.name] = value === cleared ? "" : String(value ?? "");
  }
  return sent;
}

// The value a field starts with: the stored one, the default where none
// is stored, an empty secret, no files.
export function startValue(field, stored) {
  if (field.kind === "file") return [];
  return field.kind === "secret" ? "" : String(stored[field.name] ?? field.default ?? "");
}

// The values a form starts with, by name.
export function startValues(fields, stored) {
  const values = {};
  for (const field of fields) values[field.name] = startValue(field, stored);
  return values;
}

// The names of the fields whose stored value differs from what a save
// sent (the read-back after a write that answers nothing useful).
export function notStored(changes, stored, fields) {
  const secret = new Set(fields.filter((f) => f.kind === "secret").map((f) => f.name));
  return Object.keys(changes).filter((name) => !secret.has(name) && String(stored[name] ?? "") !== changes[name]);
}

// The read-back after a write that answers nothing useful: throws an
// Error (the form shows it as a failure) with `message(list)` when a field
// was not stored as sent, `list` naming each by `nameOf(name)` joined by
// ", "; returns quietly when all were.
export function checkStored(changes, stored, fields, message, nameOf = (name) => name) {
  const missing = notStored(changes, stored ?? {}, fields);
  if (missing.length) throw new Error(message(missing.map(nameOf).join(", ")));
}

// The names of an "accounts" field's value, in order, without repeats.
export function accountWords(value) {
  return [...new Set(String(value ?? "").trim().split(/\s+/).filter(Boolean))];
}

// The choices of a field whose values come from a list: "not set" (the
// empty value, labelled `notSet`), the list's entries ({ name, value }),
// and the stored value where the list lacks it (so a save never loses
// it), labelled `keptLabel(value)` (the value itself unless given).
// The entries' names, and a kept value shown as it is, are the server's
// data (`data`: shown as written, never translated).
export function choicesOf(entries, stored, notSet, keptLabel) {
  const choices = [{ value: "", label: notSet }];
  for (const e of entries ?? [])
    if (e && e.value !== "") choices.push({ value: String(e.value), label: String(e.name ?? e.value), data: true });
  return withKept(choices, stored, keptLabel);
}

// The choices ({ value, label }) with a stored value they lack added at
// the end, labelled `keptLabel(value)` (else the value itself, as data);
// an empty stored value adds nothing.
export function withKept(choices, stored, keptLabel) {
  const kept = String(stored ?? "");
  if (!kept || choices.some((c) => c.value === kept)) return choices;
  return [...choices, keptLabel ? { value: kept, label: keptLabel(kept) } : { value: kept, label: kept, data: true }];
}

// The field with, when it is a choice, its stored value added to its
// choices where they lack it (`withKept`); any other field as it is.
export function keptChoices(field, stored) {
  return field.kind === "choice" ? { ...field, choices: withKept(field.choices ?? [], stored?.[field.name]) } : field;
}

// A choice among ready texts (a domain's predefined messages) that fills
// in the field `into` when one is chosen; itself never sent.  The texts
// are the server's data.
export function textChoice(name, label, noneLabel, texts, into) {
  return { name, kind: "choice", label, sent: false,
    choices: [{ value: "", label: noneLabel }, ...texts.map((x) => ({ value: x, label: x, data: true }))],
    fill: (value) => (value ? { [into]: value } : {}) };
}

// What a JSON field holds as typed: "empty" (blanks only), "wrong" (no
// JSON), "object", "list" or "other" (a string, number, true, false or
// null); each screen says which of them it takes.
export function jsonShape(typed) {
  const text = String(typed ?? "").trim();
  if (!text) return "empty";
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return "wrong";
  }
  if (Array.isArray(value)) return "list";
  return value && typeof value === "object" ? "object" : "other";
}
