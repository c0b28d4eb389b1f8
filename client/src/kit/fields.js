// The logic of the kit's forms, without the DOM: the check of a field's
// value and the changes a save sends.
//
// A field is a descriptor (client/src/kit/descriptors.js: name, kind,
// default, and what its kind needs; `describedField` adds its label, help
// and value labels) with what the screen adds: whether it is required, a
// check of its own (value -> text key or ""), a note.  Kinds, each
// rendered by its row of kit/form.js:
//   "text", "lines" (text of several lines), "number" (a whole number within
//   `min` and `max`; with `multiple` blank-separated ones), "duration" (a whole number of its `unit`, or with the
//   unit "period" a number with an optional unit letter s, m, h, d or w),
//   "switch" ("true" or "false"; with `notSet` also empty), "choice" (one
//   of `choices`, each { value, label }; with `multiple` a list of them in
//   order), "ring_tone" (a ring tone of the domain's), "secret", "time" (ranges of a
//   day, kit/time_ranges.js), "email" (an address, or with `multiple` a
//   list of them, each maybe with a display name: kit/addresses.js
//   emailAddresses), "addresses" (networks,
//   kit/addresses.js), "host_port" (a host with its port, kit/addresses.js;
//   with `multiple` a list of them), "port" (a port; with `multiple`
//   listening entries, each a port or an IP address with its port),
//   "ip_address", "url" (a web address), "mac" (with `multiple` a list),
//   "date" ("YYYY-MM-DD"), "money" (an amount), "dscp" (a DSCP value),
//   "decimal" (a number with maybe decimals, within `min` and `max`),
//   "host_name" (a host name or address, "{code}" placeholders allowed),
//   "schedule" (times of a schedule, "8:00 5pm/friday 0:00/month"),
//   "levels" (levels by name, "ctrl=2 log=1"), "clock" (a time of the
//   day, "07:15"), "event_agents" ("event:agent" pairs separated by ";"),
//   "phone_number" (a number or account to dial), "telephone" (a
//   telephone number: digits and separators),
//   "account" (an account of the domain, of `account_kinds`), "trunk",
//   "dial_plan", "music_on_hold" (a source of the domain's or the
//   system's), "audio_file" (an audio file the domain may use, or the
//   system's ringback tone), "cell_rule" (when cell phones ring,
//   kit/cell_rule.js), "time_zone", "language" (of the list `languages`), each
//   with `multiple` a blank-separated list of them; "capture" (packet
//   capture: "", "true", a number of seconds where `timed`, or the stored
//   expiry and seconds); "accounts" (names of the domain's accounts
//   separated by blanks, picked from the field's `accounts` by the kit's
//   account picker) and "file" (the files chosen, a list of File, each at
//   most `maxBytes`).  A number, duration or web address with `or` also
// takes that word in place of its value (a reminder's "false", the
// click-to-dial root's "-").  A field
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
// confirmation) sends "".  A field with a `default` shows it where the
// stored value is empty (the server reads the empty cell so) and sends
// nothing while it is left so.
import { emailAddresses, isHostName, isHostPort, isIpAddress, isListenEntry, isMac, isNetwork, isPort, isUrl } from "./addresses.js";
import { rangesProblem } from "./time_ranges.js";

export const cleared = Symbol("cleared");

// The text key of what is wrong with the value ("" when nothing is), from
// the kit's own texts (kit.form.*) or the field's own check.  The server
// refuses the same values of each kind (core/value_forms.h, by the same
// descriptors), answering the word after "kit.form." (`serverProblem`).
export function problemOf(field, value) {
  if (field.readOnly) return "";
  if (field.kind === "file") return fileProblem(field, value);
  const text = value === cleared ? "" : String(value ?? "");
  if (text.trim() === "") return field.required && field.kind !== "secret" ? field.missing ?? "kit.form.required" : "";
  if (field.or !== undefined && field.or.split("|").includes(text.trim())) return "";
  const wrong = kindProblem(field, text);
  if (wrong) return wrong;
  if (field.maxLength !== undefined && text.length > field.maxLength) return "kit.form.too_long";
  return field.check ? field.check(text) : "";
}

// The text key of a word the server refused a value with (its answer 400
// {"error":WORD,"name":MEMBER}, kit/server.js refusalOf): the kit's own
// for the forms it checks too, the password rules' for a weak secret, one
// for a name another holds, and a general one for any other word.
const serverWords = { not_time: "kit.time_ranges.bad", weak_password: "kit.password.weak", weak_pin: "kit.password.pin_weak" };
const formWords = new Set(["not_number", "too_small", "too_large", "not_period", "not_phone_number", "not_telephone_number",
  "not_host_port", "not_addresses", "not_email", "not_emails", "name_taken", "not_port", "not_ip_address", "not_url", "not_mac",
  "not_date", "not_amount", "not_dscp", "not_choice", "not_decimal", "not_host_name", "not_schedule", "not_levels", "not_clock", "not_event_agents"]);
export function serverProblem(word) {
  return serverWords[word] ?? (formWords.has(word) ? `kit.form.${word}` : "kit.form.refused");
}

// The words of a value that is a list where the field is `multiple`,
// else the whole value (so that a blank inside one value is seen).
const partsOf = (field, text) => (field.multiple ? text.trim().split(/\s+/) : [text.trim()]);
const every = (field, text, good, key) => (partsOf(field, text).every(good) ? "" : key);

// A number to dial, or an account or address, as a person writes it
// ("+1 (555) 010-7788"): no quotes, angle brackets or commas; blanks only
// where the field holds one number.
export const dialPattern = /^(?:[A-Za-z0-9+*#._@:;=\-\/() ]|[^\x00-\x7f])+$/u;
// A telephone number: digits, the separators - ( ) / . and blank, a "+"
// only in front, at least one digit.
const telephonePattern = /^\+?[\d\-()\/. ]*$/;
const isTelephoneNumber = (text) => telephonePattern.test(text) && /\d/.test(text);
export const languagePattern = /^[a-z]{2,3}(?:[-_][a-z0-9]{2,8})?$/i;
// Packet capture: off, on, a number of seconds, or the stored expiry with
// the seconds asked for.
const capturePattern = /^(?:true|\d+|\d+(?:\.\d+)? \d+)$/;

// A date "YYYY-MM-DD" of the calendar.
function isDate(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return false;
  const [year, month, day] = match.slice(1).map(Number);
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}
// A DSCP value: the type-of-service byte, or a class name in any case.
const dscpPattern = /^(?:\d{1,3}|ef|cs[0-7]|af[1-4][1-3])$/i;

// The check of a non-empty value by its kind.
function kindProblem(field, text) {
  switch (field.kind) {
    case "duration":
      if (field.unit === "period") return /^\d+[smhdw]?$/.test(text.trim()) ? "" : "kit.form.not_period";
      return numberProblem(field, text);
    case "number":
      return field.multiple ? partsOf(field, text).map((w) => numberProblem(field, w)).find(Boolean) ?? "" : numberProblem(field, text);
    case "switch":
      return text === "true" || text === "false" ? "" : "kit.form.not_switch";
    case "choice":
      if (field.multiple) return every(field, text, (w) => (field.choices ?? []).some((c) => c.value === w), "kit.form.not_choice");
      return (field.choices ?? []).some((c) => c.value === text) ? "" : "kit.form.not_choice";
    case "email": {
      const addresses = emailAddresses(text);
      if (!addresses || (!field.multiple && addresses.length !== 1)) return field.multiple ? "kit.form.not_emails" : "kit.form.not_email";
      return "";
    }
    case "addresses":
      return text.trim().split(/\s+/).every(isNetwork) ? "" : "kit.form.not_addresses";
    case "phone_number":
      return every(field, text, (w) => dialPattern.test(w.trim()), "kit.form.not_phone_number");
    case "telephone":
      return isTelephoneNumber(text.trim()) ? "" : "kit.form.not_telephone_number";
    case "host_port":
      return every(field, text, isHostPort, "kit.form.not_host_port");
    case "port":
      return every(field, text, field.multiple ? isListenEntry : isPort, "kit.form.not_port");
    case "ip_address":
      return every(field, text, isIpAddress, "kit.form.not_ip_address");
    case "url":
      return every(field, text, isUrl, "kit.form.not_url");
    case "decimal":
      return decimalProblem(field, text.trim());
    case "host_name":
      return isHostName(text.trim()) ? "" : "kit.form.not_host_name";
    case "schedule":
      return text.trim().split(/\s+/).every((w) => schedulePattern.test(w) && scheduleHour(w)) ? "" : "kit.form.not_schedule";
    case "event_agents":
      return text.split(";").map((e) => e.trim()).filter(Boolean).every(isEventAgent) ? "" : "kit.form.not_event_agents";
    case "clock":
      return /^([01]?\d|2[0-3]):[0-5]\d$/.test(text.trim()) ? "" : "kit.form.not_clock";
    case "levels":
      return text.trim().split(/\s+/).every((w) => /^[A-Za-z]+=\d+$/.test(w)) ? "" : "kit.form.not_levels";
    case "mac":
      return every(field, text, isMac, "kit.form.not_mac");
    case "date":
      return isDate(text.trim()) ? "" : "kit.form.not_date";
    case "money":
      return /^-?\d+(?:\.\d+)?$/.test(text.trim()) ? "" : "kit.form.not_amount";
    case "dscp":
      return dscpPattern.test(text.trim()) && !(/^\d+$/.test(text.trim()) && Number(text) > 255) ? "" : "kit.form.not_dscp";
    case "time":
      return rangesProblem(text);
    case "language":
      return field.multiple ? every(field, text, (w) => languagePattern.test(w), "kit.form.not_language") : "";
    case "capture":
      return capturePattern.test(text.trim()) && (field.timed || !/^\d+$/.test(text.trim())) ? "" : "kit.form.not_capture";
    default:
      return "";
  }
}

// An entry "event:agent" of the NOTIFY exceptions: an event package of
// letters, digits, "-", "." and "_", a User-Agent word (or "*").
function isEventAgent(entry) {
  const colon = entry.indexOf(":");
  return colon >= 0 && /^[A-Za-z0-9._-]+$/.test(entry.slice(0, colon).trim()) && entry.slice(colon + 1).trim() !== "";
}

// A number with maybe decimals, compared with its bounds digit by digit
// (a bound is a whole number).
function decimalProblem(field, text) {
  const match = /^(-?)(\d+)(?:\.(\d+))?$/.exec(text);
  if (!match) return "kit.form.not_decimal";
  const [, minus, whole, fraction = ""] = match;
  const n = Number(minus + whole), beyond = /[1-9]/.test(fraction);
  if (field.min !== undefined && (n < field.min || (n === field.min && minus && beyond))) return "kit.form.too_small";
  if (field.max !== undefined && (n > field.max || (n === field.max && !minus && beyond))) return "kit.form.too_large";
  return "";
}

// An entry of a schedule: an hour, maybe ":" and minutes, maybe "am",
// "pm", "a" or "p", maybe "/" and a period (a weekday, "day", "week",
// "month" or "quarter"); its hour 0 to 23, or 1 to 12 with the half of
// the day.
const schedulePattern = new RegExp("^(\\d{1,2})(?::[0-5]\\d)?(am|pm|a|p)?(?:/(?:day|week|month|quarter|" +
  "sun(?:day)?|mon(?:day)?|tue(?:sday)?|wed(?:nesday)?|thu(?:rsday)?|fri(?:day)?|sat(?:urday)?))?$", "i");
function scheduleHour(entry) {
  const [, hour, half] = schedulePattern.exec(entry);
  return half ? Number(hour) >= 1 && Number(hour) <= 12 : Number(hour) <= 23;
}

function numberProblem(field, text) {
  if (!/^-?\d+$/.test(text.trim())) return "kit.form.not_number";
  const n = Number(text);
  if (field.min !== undefined && n < field.min) return "kit.form.too_small";
  if (field.max !== undefined && n > field.max) return "kit.form.too_large";
  return "";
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
    const before = startValue(field, initial);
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
// (or the empty value) is stored, an empty secret, no files; a field that
// edits others (`startFrom(stored)`) makes its own of theirs.
export function startValue(field, stored) {
  if (field.kind === "file") return [];
  if (field.kind === "secret") return "";
  if (field.startFrom) return String(field.startFrom(stored));
  const value = String(stored[field.name] ?? "");
  return value === "" && field.default !== undefined ? String(field.default) : value;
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

// The field with, when it is a choice, its stored value (each of its
// words, for a list of them) added to its choices where they lack it
// (`withKept`); any other field as it is.
export function keptChoices(field, stored) {
  if (field.kind !== "choice") return field;
  const kept = field.multiple ? accountWords(stored?.[field.name]) : [stored?.[field.name]];
  return { ...field, choices: kept.reduce((choices, value) => withKept(choices, value), field.choices ?? []) };
}

// A choice among ready texts (a domain's predefined messages) that fills
// in the field `into` when one is chosen; itself never sent.  The texts
// are the server's data.
export function textChoice(name, label, noneLabel, texts, into) {
  return { name, kind: "choice", label, sent: false,
    choices: [{ value: "", label: noneLabel }, ...texts.map((x) => ({ value: x, label: x, data: true }))],
    fill: (value) => (value ? { [into]: value } : {}) };
}

// A field of rows edited in a grid (kit/form.js kind "grid"): its rows
// come from `rowsOf(text)` (null: a text the grid cannot read, shown as
// none) and go back by `textOf(rows)`; the first problem `rowProblem`
// names (a text key) is the field's, which keeps it from being sent, and
// `problemColumns` (problem key -> column key) puts it on its cell.
export function gridField(name, label, { rowsOf, textOf, rowProblem, ...rest }) {
  return { name, kind: "grid", label, parse: (v) => rowsOf(v) ?? [], write: textOf, rowProblem,
    check: (v) => (rowsOf(v) ?? []).map((r, _, rows) => rowProblem(r, rows)).find(Boolean) ?? "", ...rest };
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
