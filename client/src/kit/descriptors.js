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
import { get } from "./server.js";

let loading = null;

export function loadDescriptors() {
  loading ??= get("/js/client/descriptors.json").then(withChoices).catch((error) => {
    loading = null;
    throw error;
  });
  return loading;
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
