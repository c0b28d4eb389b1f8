// The generated descriptors of the server's settings
// ("js/client/descriptors.json", printed by calvorn_descriptors from the
// server's own tables; see rest/descriptors_tool/calvorn_descriptors.cpp;
// the build's client/tools/page_files.mjs adds the archive's replaceable
// texts as "page_files"): read once per page.  A screen picks the
// descriptors it shows, groups them and gives them labels; it never
// writes setting names or defaults of its own.
let loading = null;

export function loadDescriptors(fetchImpl = globalThis.fetch) {
  loading ??= fetchImpl("/js/client/descriptors.json").then((r) => {
    if (!r.ok) throw new Error("descriptors " + r.status);
    return r.json();
  });
  return loading;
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

// The descriptors whose names start with one of the prefixes.
export function withPrefix(list, prefixes) {
  return list.filter((d) => prefixes.some((p) => d.name.startsWith(p)));
}
