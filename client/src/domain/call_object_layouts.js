// The layout of each kind's editor: its groups of fields over the columns
// the descriptors list for the kind's table (`descriptors.tables`), each
// field with its label item ("domain.call_object_layouts.NAME") and kind.
// Columns a resource of their own writes (the prompt files) are listed as
// not shown; every other column the layout does not place goes to the
// group "More settings", under its own name, so nothing stored is out of
// reach.
const keys = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];

const layouts = {
  attendants: {
    groups: [
      { legend: "general", fields: [
        ["display", "text"], ["timeout", "number"], ["digit_timeout", "number"], ["def_gap", "number"],
        ["operator", "text"], ["night", "text"], ["flag", "text"],
        ["first_lang", "text"], ["second_lang", "text"], ["moh", "text"],
      ] },
      { legend: "name_dialling", fields: [["name_trigger", "text"], ["min_digits", "number"], ["name_confirm", "text"]] },
      ...keys.map((n) => ({ legend: "key", key: n, fields: [
        [`code_${n}`, "text", "code"], [`input_${n}`, "text", "input"], [`prompt_${n}`, "text", "prompt"], [`gap_${n}`, "number", "gap"],
      ] })),
    ],
    notShown: ["wavfile", "wf1", "wf2", "wf3", "wf4", "wf5"],
    // The sound resources: [path under /rest/attendant/{address}, label item, { n }].
    prompts: [["wave/0", "main_prompt"], ...[1, 2, 3, 4, 5].map((n) => [`wave/${n}`, "prompt_n", { n }])],
    scope: "attendant",
  },
  ivrnodes: {
    groups: [
      { legend: "general", fields: [["display", "text"], ["timeout", "number"], ["language", "text"], ["mute", "text"]] },
      { legend: "matching", fields: [["match", "text"], ["match_from", "text"], ["match_to", "text"]] },
      { legend: "action_url", fields: [["soap_uri", "text"], ["acturl_settings", "text"], ["acturl_regex", "text"]] },
      { legend: "switches", fields: [["csta", "text"], ["rec", "text"]] },
    ],
    notShown: ["wavfile"],
    prompts: [["wave", "announcement"]],
    scope: "ivrnode",
    dialTest: true,
  },
  conferences: {
    groups: [
      { legend: "general", fields: [["name", "text", "room_name"], ["type", "text", "room_type"], ["length", "number"],
        ["limit", "number"], ["numbers", "text"]] },
      // The PINs are stored encrypted and never shown: write-only fields.
      { legend: "pins", fields: [["pin", "secret"], ["upin", "secret"]] },
      { legend: "sounds", fields: [["language", "text"], ["conflangs", "text"], ["moh", "text"], ["intro", "text"],
        ["mod_enter", "text"], ["mod_exit", "text"], ["record", "text"], ["compress", "text"]] },
    ],
    notShown: [],
    prompts: [],
    scope: "conference",
    schedules: true,
  },
};

export function layoutOf(kind) {
  return layouts[kind];
}

// The kinds that have an editor.
export const laidOutKinds = Object.keys(layouts);

// The groups of a kind's form: each { legend, key?, fields: [{ name, kind,
// label }] }, the fields' descriptors from `columns` (the table's
// descriptors), then "more" with the columns placed nowhere.
export function groupsOf(kind, columns, label) {
  const layout = layouts[kind];
  const byName = new Map(columns.map((c) => [c.name, c]));
  const placed = new Set(layout.notShown);
  const groups = layout.groups.map((g) => ({
    legend: label(g.legend, g), fields: g.fields.map(([name, fieldKind, item]) => {
      const column = byName.get(name);
      if (!column) throw new Error(`no column "${name}" in ${kind}`);
      placed.add(name);
      return { ...column, kind: fieldKind, label: label(item ?? name, g) };
    }),
  }));
  const more = columns.filter((c) => !placed.has(c.name)).map((c) => ({ ...c, kind: "text", label: c.name }));
  if (more.length) groups.push({ legend: label("more"), fields: more });
  return groups;
}
