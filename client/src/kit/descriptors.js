// The generated descriptors of the server's settings
// ("js/client/descriptors.json", printed by calvorn_descriptors from the
// server's own tables; see rest/descriptors_tool/calvorn_descriptors.cpp;
// the build's client/tools/page_files.mjs adds the archive's replaceable
// texts as "page_files"): read once per page.  A screen picks the
// descriptors it shows, groups them and gives them labels; it never
// writes setting names or defaults of its own.  The read goes through
// the one door (kit/server.js), so a refusal is a ServerError like any
// other; a failed read is tried again by the next screen that asks.
//
// A descriptor is { name, kind } with what its kind needs: "default",
// "min" and "max", "values" (a choice's), "unit" (a duration's),
// "account_kinds", "languages", "multiple" (the tool's comment lists
// them).  A choice also gets `choices`, its values as the kit's form takes
// them, shown as written until a screen gives them labels.
//
// `describedField(descriptor, table)` makes the kit form's field of a
// descriptor of `table` ("settings" for the system settings) with its
// dictionary entries (client/src/fields/TABLE.texts.json): the label
// "fields.TABLE.NAME", the help line "NAME_help" as its note, a choice's
// values labelled "NAME_VALUE" (as written where there is none), and,
// for a switch or choice without a default, whose empty value means "as
// the domain or the system says", that empty value as a choice of its own
// labelled "NAME_" (else the kit's "Not set"), as does any field with
// such an item.
import { get, path } from "./server.js";
import { language } from "./state.js";
import { fieldsPage, itemsOfAnswer, text, texts } from "./texts.js";

let loading = null;

// The descriptors, with the fields' texts in the page's language added to
// `texts`.
export function loadDescriptors() {
  loading ??= get("/js/client/descriptors.json").then(withChoices).catch((error) => {
    loading = null;
    throw error;
  });
  return Promise.all([loading, loadFieldTexts()]).then(([descriptors]) => descriptors);
}

// The fields' texts ("fields.TABLE.NAME", the page "client_fields") of
// `lang`, read once per language and added to `texts`.
let fieldsLoaded = null;
let fieldsLanguage = "";

const readFieldTexts = (lang) => get(path`/rest/system/translation/${lang}/${fieldsPage}`)
  .then((answer) => itemsOfAnswer(answer, fieldsPage));

export function loadFieldTexts(lang = language.value) {
  if (fieldsLoaded && fieldsLanguage === lang) return fieldsLoaded;
  fieldsLanguage = lang;
  const mine = readFieldTexts(lang).then((items) => {
    if (fieldsLanguage === lang) texts.value = { ...texts.value, ...items };
  }).catch((error) => {
    if (fieldsLoaded === mine) fieldsLoaded = null;
    throw error;
  });
  fieldsLoaded = mine;
  return mine;
}

// For a change of language, which replaces every text at once
// (shell/language.js): the fields' texts of `lang` where a form has read
// them before, else null.
export function fieldTextsOf(lang) {
  if (!fieldsLoaded) return null;
  fieldsLanguage = lang;
  const read = readFieldTexts(lang);
  fieldsLoaded = read.then(() => {}, () => {
    fieldsLoaded = null;
  });
  return read;
}

// The descriptors with each choice's `choices` made from its `values`.
export function withChoices(descriptors) {
  const described = (list) => list.map((d) => (d.kind === "choice" && !d.choices
    ? { ...d, choices: (d.values ?? []).map((value) => ({ value, label: value, data: true })) } : d));
  const tables = Object.fromEntries(Object.entries(descriptors.tables ?? {}).map(([name, list]) => [name, described(list)]));
  return { ...descriptors, settings: described(descriptors.settings ?? []), tables };
}

// The descriptors of `names` from a list, in the order of `names`; a
// name the list lacks is an error of the screen, not of the user.
export function pick(list, names) {
  const byName = new Map(list.map((d) => [d.name, d]));
  return names.map((name) => {
    const found = byName.get(name);
    if (!found) throw new Error(`no descriptor "${name}"`);
    return found;
  });
}

// The group a name belongs to among `groups` ({ id, names, prefixes },
// either list optional): the group that names it, else the first with a
// prefix of it ("" is a prefix of every name); "" when none takes it.
export function groupIdOf(name, groups) {
  for (const g of groups) if (g.names?.includes(name)) return g.id;
  for (const g of groups) if (g.prefixes?.some((p) => name.startsWith(p))) return g.id;
  return "";
}

// The descriptors by group, as { id, entries } in the order of `groups`,
// each group's entries in the list's order; a descriptor no group takes
// is left out, and so is a group left empty.
export function grouped(list, groups) {
  const out = groups.map((g) => ({ id: g.id, entries: [] }));
  for (const d of list) out.find((g) => g.id === groupIdOf(d.name, groups))?.entries.push(d);
  return out.filter((g) => g.entries.length);
}

// The item of a choice value's label: "NAME_VALUE", other characters
// than letters and digits written "_" ("NAME_" for the empty value).
export const valueItem = (name, value) => name + "_" + String(value).replace(/[^a-z0-9]/g, "_");

export function describedField(d, table) {
  const item = (key) => `fields.${table}.${key}`;
  const has = (key) => texts.value[item(key)] !== undefined;
  const field = { ...d, label: text(item(d.name)) };
  if (has(d.name + "_help")) field.note = text(item(d.name + "_help"));
  const unset = has(d.name + "_") ? text(item(d.name + "_")) : text("kit.form.not_set");
  const inherits = (d.kind === "switch" || d.kind === "choice") && (d.default === undefined || d.default === "");
  if (inherits || has(d.name + "_")) field.notSet = unset;
  if (d.default === "") delete field.default;
  if (d.kind === "choice") {
    const values = d.values ?? [];
    field.choices = values.map((value) => {
      if (has(valueItem(d.name, value))) return { value, label: text(item(valueItem(d.name, value))) };
      return value === "" ? { value, label: unset } : { value, label: value, data: true };
    });
    if (inherits && !values.includes("")) field.choices.unshift({ value: "", label: unset });
  }
  return field;
}

// The fields of descriptors of one table.
export const describedFields = (list, table) => list.map((d) => describedField(d, table));
