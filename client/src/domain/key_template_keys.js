// The keys and models of a phone-key template as the grids of its editor
// (domain/key_templates.js) edit them, and back to the texts the template
// stores:
//
// - the keys ("buttons"): {"buttons": [{ number, type, parameter, pickup,
//   label, identity, mode }]}, every member a string, in key order; the
//   grid shows the position ("number"), the type, the value ("parameter",
//   for a line key its line, "identity") and the label, and keeps the
//   other members of a key as they were.  An older text keyed by position ({"1": {"type": ...}}) is
//   read as those keys; a text of neither form is none (the server reads
//   no key of it either), and the editor says so.
// - the models ("models"): [{ vendor, model }].
import { problemOf } from "../kit/fields.js";

export const keyMembers = ["number", "type", "parameter", "pickup", "label", "identity", "mode"];

// The key types the phones' key writers know, in the order offered:
// "default" takes the key from the template or the model's defaults.
export const keyTypes = ["default", "private", "extension", "speed", "park", "hunt", "queue", "attendant", "conference", "flag",
  "ivrnode", "coline", "page", "intercom", "vm", "login", "group", "redirect", "dnd", "cell", "ldap", "url", "prefix", "transfer",
  "hold", "mute", "redial", "record", "dtmf", "minibrowser", "local", "none", "yealink", "grandstream", "vtech", "auerswald",
  "fanvil", "tuvo", "avaya"];

const text = (value) => (typeof value === "string" ? value : "");

function parsed(stored) {
  try {
    return JSON.parse(String(stored ?? ""));
  } catch {
    return undefined;
  }
}

// The keys of a stored text, or null where it is of no form the grid
// reads (an empty text has none).
export function keysOf(stored) {
  if (String(stored ?? "").trim() === "") return [];
  const value = parsed(stored);
  const key = (entry, number) => Object.fromEntries(keyMembers.map((m) => [m, m === "number" && number !== undefined
    ? number : text(entry?.[m])]));
  if (Array.isArray(value?.buttons)) return value.buttons.map((entry) => key(entry));
  if (value && typeof value === "object" && !Array.isArray(value) && Object.values(value).every((v) => v && typeof v === "object"))
    return Object.entries(value).map(([number, entry]) => key(entry, number));
  return null;
}

export const keysText = (rows) => JSON.stringify({ buttons: rows.map((r) => Object.fromEntries(keyMembers.map((m) => [m, text(r[m])]))) });

// The text key of what is wrong with a key among `rows` ("" when nothing).
// The cell each problem of a key is on.
export const keyColumns = { "domain.key_templates.position_missing": "number", "domain.key_templates.position_twice": "number",
  "domain.key_templates.type_missing": "type", "kit.form.not_phone_number": "parameter" };

export function keyProblem(row, rows) {
  const number = text(row.number).trim();
  if (!number) return "domain.key_templates.position_missing";
  if (rows.filter((r) => text(r.number).trim() === number).length > 1) return "domain.key_templates.position_twice";
  if (!text(row.type)) return "domain.key_templates.type_missing";
  // A speed dial's number is one to dial; the variables {cell} and
  // {account} stand for one.
  const dialled = text(row.parameter).replace(/\{(cell|account)\}/g, "0");
  return row.type === "speed" ? problemOf({ kind: "phone_number" }, dialled) : "";
}

// A new key: the position after the highest numbered one, a speed dial.
export function newKey(rows) {
  const numbers = rows.map((r) => Number(r.number)).filter((n) => Number.isInteger(n));
  return { ...Object.fromEntries(keyMembers.map((m) => [m, ""])), number: String(numbers.length ? Math.max(...numbers) + 1 : 1), type: "speed" };
}

export function modelsOf(stored) {
  const value = String(stored ?? "").trim() === "" ? [] : parsed(stored);
  return Array.isArray(value) ? value.map((m) => ({ vendor: text(m?.vendor), model: text(m?.model) })) : null;
}

export const modelsText = (rows) => JSON.stringify(rows.map((r) => ({ vendor: text(r.vendor).trim(), model: text(r.model).trim() })));

export function modelProblem(row) {
  if (!text(row.vendor).trim()) return "domain.key_templates.vendor_missing";
  return text(row.model).trim() ? "" : "domain.key_templates.model_missing";
}
export const modelColumns = { "domain.key_templates.vendor_missing": "vendor", "domain.key_templates.model_missing": "model" };

// The accounts a key's value names, by the key's type (their kinds, as the
// domain's users answer them; `any` every account): the watched account of
// a busy-lamp key, a paging group, the extension a code is dialled for.
const valueKinds = {
  extension: ["extensions"], vm: ["extensions"], intercom: ["extensions"], login: ["acds"], queue: ["acds"],
  park: ["orbits"], hunt: ["hunts"], attendant: ["attendants"], conference: ["conferences"], flag: ["srvflags"],
  ivrnode: ["ivrnodes"], coline: ["colines"], page: ["hoots"], speed: "any", cell: "any",
};

// The values offered to a key of `type`: the domain's accounts of its
// kinds (each { value, label, data }), none for a type whose value names
// no account.
export function valueSuggestions(type, accounts) {
  const kinds = valueKinds[type];
  if (!kinds) return [];
  return (accounts ?? []).filter((a) => kinds === "any" || kinds.includes(a.usertype))
    .map((a) => ({ value: a.name, label: a.displayname || a.name, data: true }));
}

// The lines a line key may take: the identities of the phone's accounts,
// line 1 (the empty identity) first.
export const keyLines = ["", "2", "3", "4"];

// The value cell of a key (kit/edit_table.js cellOf): a line key chooses
// its line (the member "identity"), a key that watches or calls an
// account of one kind chooses among the domain's accounts of that kind, a
// speed dial or cell key takes a number or account, typed or offered; a
// stored value the choices lack is kept.  `words` are the choices' texts:
// `none` (nothing chosen) and `line(n)`.
export function valueCell(row, accounts, words) {
  const kept = (choices, value) => (value && !choices.some((c) => c.value === value)
    ? [...choices, { value, label: value, data: true }] : choices);
  if (row.type === "private")
    return { key: "identity", kind: "choice", choices: kept(keyLines.map((n) => ({ value: n, label: words.line(n || "1") })), text(row.identity)) };
  const kinds = valueKinds[row.type];
  if (kinds && kinds !== "any")
    return { kind: "choice", choices: kept([{ value: "", label: words.none }, ...valueSuggestions(row.type, accounts)], text(row.parameter)) };
  return { kind: "text", suggestions: kinds ? valueSuggestions(row.type, accounts) : undefined };
}

// The models' default keys ("defaults"): [{ vendor, model, buttons:
// { buttons: [{ number, ... }] } }], of which the server reads the key
// positions that each model takes from the template.  As the grid edits
// them: a row per model with its positions, blank-separated; the other
// members of an entry and of its keys are kept.  A text of no such form
// is null (the server reads nothing of it either).
export function defaultsOf(stored) {
  if (String(stored ?? "").trim() === "") return [];
  const value = parsed(stored);
  if (!Array.isArray(value)) return null;
  return value.map((entry) => {
    const keys = Array.isArray(entry?.buttons?.buttons) ? entry.buttons.buttons : [];
    return { vendor: text(entry?.vendor), model: text(entry?.model), numbers: keys.map((k) => text(k?.number)).filter(Boolean).join(" "),
      entry: entry && typeof entry === "object" ? entry : {} };
  });
}

export function defaultsText(rows) {
  return JSON.stringify(rows.map((r) => {
    const entry = r.entry ?? {};
    const before = new Map((Array.isArray(entry.buttons?.buttons) ? entry.buttons.buttons : []).map((k) => [text(k?.number), k]));
    const numbers = text(r.numbers).trim().split(/\s+/).filter(Boolean);
    return { ...entry, vendor: text(r.vendor).trim(), model: text(r.model).trim(),
      buttons: { ...(entry.buttons ?? {}), buttons: numbers.map((n) => ({ ...(before.get(n) ?? {}), number: n })) } };
  }));
}

export const defaultColumns = { ...modelColumns, "domain.key_templates.positions_wrong": "numbers" };

export function defaultProblem(row) {
  const missing = modelProblem(row);
  if (missing) return missing;
  return /^(\d+(\s+\d+)*)?$/.test(text(row.numbers).trim()) ? "" : "domain.key_templates.positions_wrong";
}
