// The layout of each kind's editor, by the name of the kind's list: its
// groups of fields over the columns the descriptors list for the kind's
// table (`descriptors.tables`; `table` where it is not the list's name),
// each field [column, options]: the column's descriptor gives its kind,
// its label and help ("fields.TABLE.COLUMN", kit/descriptors.js
// describedField); options add what the form needs beyond it ({ ordered }
// for a list whose order counts, { star } for one that may name every
// account, { check } of a text's form, { picks: an idSource } for a row
// picked by its id, with `none` the item of the empty choice).
// Columns a resource of their own writes (the prompt files) are listed as
// not shown; the columns listed as `more` go to the group "More
// settings" (in parts where they are many), labelled as every field.  A column the layout does not know
// goes there too, so nothing stored is out of reach, but the layout's
// node test names it: each generated column is placed, listed as not
// shown or listed as more.
import { describedField } from "../kit/descriptors.js";
import { choicesOf } from "../kit/fields.js";
import { holidaysProblem, todayProblem } from "./service_flag_schedule.js";

const keys = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
const weekdays = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"];
// The tabs of an editor with keys 0 to 9 after its first: the keys in two,
// the other settings, the prompts.
const keyTabs = [
  { id: "keys_low", groups: [0, 1, 2, 3, 4].map((n) => `key${n}`) },
  { id: "keys_high", groups: [5, 6, 7, 8, 9].map((n) => `key${n}`) },
  { id: "more", groups: ["more"] },
  { id: "prompts", groups: [], pieces: ["prompts"] },
];

const layouts = {
  attendants: {
    groups: [
      { legend: "general", fields: [
        ["display"], ["timeout"], ["digit_timeout"], ["def_gap"], ["operator"], ["night"], ["flag"],
        ["first_lang"], ["second_lang"], ["moh"],
      ] },
      { legend: "name_dialling", fields: [["name_trigger"], ["min_digits"], ["name_confirm"]] },
      ...keys.map((n) => ({ legend: "key", key: n, fields: [[`input_${n}`], [`code_${n}`], [`prompt_${n}`], [`gap_${n}`]] })),
    ],
    notShown: ["wavfile", "wf1", "wf2", "wf3", "wf4", "wf5"],
    more: ["wc1", "wc2", "wc3", "wc4", "wc5", "completion", "action", "parameter", "record_code", "record_ext", "verify",
      "hangup", "se", "sd", "sl", "answer_wait", "welcome_loop", "special_key", "play_def", "def_file", "muting",
      "from_header", "att_vpa", "anonymous_dest", "announce"],
    // The sound resources: [path under /rest/attendant/{address}, label item, { n }].
    prompts: [["wave/0", "main_prompt"], ...[1, 2, 3, 4, 5].map((n) => [`wave/${n}`, "prompt_n", { n }])],
    scope: "attendant",
    // The editor's tabs, each with the ids of its groups and the pieces
    // of the editor it shows (domain/call_objects.js: "prompts" the sounds).
    tabs: [{ id: "general", groups: ["general", "name_dialling"] }, ...keyTabs],
  },
  ivrnodes: {
    groups: [
      { legend: "general", fields: [["display"], ["timeout"], ["language"], ["mute"]] },
      { legend: "matching", fields: [["match"], ["match_from"], ["match_to"]] },
      { legend: "action_url", fields: [["soap_uri"], ["acturl_settings"], ["acturl_regex"]] },
      { legend: "switches", fields: [["csta"], ["rec"]] },
    ],
    notShown: ["wavfile"],
    prompts: [["wave", "announcement"]],
    scope: "ivrnode",
    // The node calls the number typed, showing the caller number typed.
    dialTest: "call",
  },
  hunts: {
    groups: [
      { legend: "general", fields: [["display"], ["algo"], ["st4_ext"], ["melody"], ["moh"], ["flag"], ["night"],
        ["rec"]] },
      ...[1, 2, 3].map((n) => ({ legend: "stage", key: n, fields: [[`st${n}_ext`, { ordered: true }], [`st${n}_dur`], [`st${n}_miss`]] })),
    ],
    notShown: [],
    more: ["from_header", "conn_sym", "ncf", "hunt_anonymous_dest", "email", "connect", "crm_account", "ext_blink",
      "state", "fra", "allow_redirect", "announce", "shared"],
    prompts: [],
    scope: "hunt",
    // The group rings its members for a call from the number typed.
    dialTest: "from",
  },
  acds: {
    groups: [
      { legend: "general", fields: [["display"], ["all_agents"], ["flag"], ["night"], ["moh"], ["melody"],
        ["ringback"], ["rec"]] },
      { legend: "timers", fields: [["algorithm"], ["distribution"], ["timeout"], ["gap_time"], ["recover_time"], ["wait_time"],
        ["wait_dest"], ["maxcall"], ["autologout"]] },
      ...keys.map((n) => ({ legend: "key", key: n, fields: [[`act${n}`], [`key${n}`]] })),
    ],
    notShown: keys.map((n) => `wavfile${n}`),
    more: [...keys.map((n) => `flag${n}`), ...[1, 2, 3, 4, 5].flatMap((n) => [`cond${n}`, `parm${n}`, `color${n}`, `pool${n}`]),
      "ignore_login", "ecf", "ecc", "im", "redirect", "keyf", "speed_limit", "last_state", "from_header", "ipos",
      "delay", "usage", "jump", "contyp", "acd_anonymous_dest", "add_cmc", "add_adr", "last_adr", "offer_callback",
      "announce_callback", "callback_dialplan", "minstaff", "policy", "readpos", "posthres", "readrec", "readwait",
      "lastwait", "prio", "multicall", "parallel_ring", "soap_welcome", "muting", "ncf", "max_call_action",
      "max_call_dest", "connect", "hangup_policy", "wuc", "callup", "cudis", "cuma", "cumw", "cumt", "cuto", "cuco",
      "cugap", "crm_account", "ext_blink", "missed_duration", "add_missed", "missed_delay", "change_callerid",
      "midnight_logout", "rate_method", "rate_trigger", "rate_redirect", "allow_redirect", "announce"],
    prompts: keys.map((n) => [`wave/${n}`, "prompt_n", { n }]),
    scope: "acd",
    outbound: true,
    reportEmail: true,
    tabs: [{ id: "general", groups: ["general", "timers"] }, ...keyTabs,
      { id: "calls", groups: [], pieces: ["outbound", "reportEmail"] }],
    // Columns of the kind's list beside name and display name: [member, label item].
    listColumns: [["agents", "logged_in"], ["all_agents", "all_agents"]],
  },
  paging: {
    table: "hoots",
    groups: [
      { legend: "general", fields: [["display"], ["ext", { ordered: true }], ["mode"], ["codec"], ["ip"], ["call_mode"], ["call_first"],
        // The tones before and after a page, audio files by id.
        ["start_page_audio", { picks: "audio", none: "standard_tone" }], ["end_page_audio", { picks: "audio", none: "standard_tone" }]] },
    ],
    notShown: ["wavfile"],
    more: ["record", "playback", "announce", "p2p", "email", "attach", "emailstart", "transfer", "acturl_settings"],
    prompts: [["wave", "announcement"]],
    scope: "page",
    pageMessages: true,
    listColumns: [["mode", "mode"]],
  },
  srvflags: {
    groups: [
      { legend: "general", fields: [["display"], ["mode"], ["state"], ["allow_ext", { star: true }], ["pin"],
        // "invert" "true" is the positive polarity: on while a range holds.
        ["invert"], ["sound"], ["page", { picks: "paging" }],
        // The audio files paged when it goes on and off, by id.
        ["audio1", { picks: "audio" }], ["audio2", { picks: "audio" }]] },
      { legend: "schedule", fields: [
        ...weekdays.map((day) => [day]), ["holiday", { check: holidaysProblem }], ["hol"], ["today", { check: todayProblem }], ["tz"]] },
    ],
    notShown: [],
    more: ["last"],
    prompts: [],
    scope: "srvflag",
    listColumns: [["mode", "mode"], ["state", "state_now"]],
  },
  callingcards: {
    groups: [{ legend: "general", fields: [["display"], ["num_id"], ["intern"], ["callback"], ["balthres"], ["autodial"], ["block_cid"]] }],
    notShown: [],
    prompts: [],
    scope: "callingcard",
  },
  orbits: {
    groups: [{ legend: "general", fields: [["name"], ["moh"], ["reminder"], ["destination"], ["msg"]] }],
    notShown: [],
    prompts: [],
    scope: "orbit",
    listColumns: [["calls", "parked"]],
  },
  colines: {
    groups: [{ legend: "general", fields: [["trunk"], ["type"]] }],
    // Set by the calls on the line, and shown in the list: the holding
    // extension's id and the occupying leg's.
    notShown: ["user", "leg"],
    more: ["ts", "on", "ov", "oh", "in", "iv", "ih"],
    prompts: [],
    scope: "coline",
    listColumns: [["trunk", "trunk"], ["type", "line_type"], ["user", "holder"], ["calls", "busy"]],
  },
  conferences: {
    groups: [
      { legend: "general", fields: [["name"], ["type"], ["length"], ["limit"], ["numbers"]] },
      // The PINs are stored encrypted and never shown: write-only fields.
      { legend: "pins", fields: [["pin"], ["upin"]] },
      { legend: "sounds", fields: [["language"], ["conflangs"], ["moh"], ["intro"], ["mod_enter"], ["mod_exit"],
        ["record"], ["compress"]] },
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

// The descriptors' table of the kind's columns.
export function tableOf(kind) {
  return layouts[kind]?.table ?? kind;
}

// The lists a choice field picks a row of by its id (option `picks`):
// where the domain's rows are read (below /rest/domain/{d}), the rows of
// the answer and a row's label.
export const idSources = {
  // Audio files, by their description, else their name.
  audio: { at: "audiofiles", rows: (a) => (Array.isArray(a) ? a : []), label: (f) => f.description || f.name || String(f.id) },
  // Paging groups, by their account id ("800 (Floor)").
  paging: { at: "paging", query: { size: -1 }, rows: (a) => (Array.isArray(a) ? a : []),
    label: (g) => (g.display ? `${g.name} (${g.display})` : g.name) },
};

// The id sources the kind's editor picks from.
export function sourcesOf(kind) {
  return [...new Set(layouts[kind].groups.flatMap((g) => g.fields.map(([, options]) => options?.picks).filter(Boolean)))];
}

// The choices of a field picking from `source`: none (labelled by the
// item `none`), each of its rows by id, and a stored id that names no row
// any more, so that it is kept.
export function idChoices(source, rows, stored, label, none = "no_" + source) {
  return choicesOf(rows.map((r) => ({ value: String(r.id), name: idSources[source].label(r) })), stored, label(none),
    (id) => label("gone_" + source, { id }));
}

// The kinds that have an editor.
export const laidOutKinds = Object.keys(layouts);

// The columns the kind's layout neither places nor lists as not shown or
// as more.
export function unlisted(kind, columns) {
  const layout = layouts[kind];
  const known = new Set([...layout.notShown, ...(layout.more ?? []),
    ...layout.groups.flatMap((g) => g.fields.map(([name]) => name))]);
  return columns.map((c) => c.name).filter((name) => !known.has(name));
}

// The groups of a kind's form: each { legend, key?, fields }, the fields
// described (kit/descriptors.js) from `columns` (the table's descriptors)
// with the layout's options, then "more" with the columns placed nowhere.
// `legend(item, group)` gives a group's legend.
export function groupsOf(kind, columns, legend) {
  const layout = layouts[kind];
  const table = tableOf(kind);
  const byName = new Map(columns.map((c) => [c.name, c]));
  const placed = new Set(layout.notShown);
  const groups = layout.groups.map((g) => ({
    id: g.legend + (g.key ?? ""), legend: legend(g.legend, g), fields: g.fields.map(([name, options = {}]) => {
      const column = byName.get(name);
      if (!column) throw new Error(`no column "${name}" in ${kind}`);
      placed.add(name);
      const field = { ...describedField(column, table), ...options };
      if (options.picks) field.kind = "choice";
      return field;
    }),
  }));
  const more = columns.filter((c) => !placed.has(c.name)).map((c) => describedField(c, table));
  const parts = Math.ceil(more.length / morePart);
  const size = Math.ceil(more.length / Math.max(parts, 1));
  for (let i = 0; i < parts; ++i)
    groups.push({ id: i === 0 ? "more" : `more${i + 1}`, legend: parts > 1 ? legend("more_part", { key: i + 1 }) : legend("more"),
      fields: more.slice(i * size, (i + 1) * size) });
  return groups;
}

// The most fields of one part of "More settings" (about three screens at
// a phone's width): longer, the group is split into parts of equal size,
// "more", "more2", ..., each a tab of its own in an editor with tabs.
export const morePart = 16;

// The tabs of a kind's editor (its layout's, with the tab "more" one tab
// per part of `groups`' "More settings"): each { id, groups, pieces?,
// label? }, a part's label its group's legend.
export function tabsOf(kind, groups) {
  const parts = groups.filter((g) => /^more\d*$/.test(g.id));
  return (layouts[kind].tabs ?? []).flatMap((tab) => (tab.id !== "more" || parts.length < 2 ? [tab]
    : parts.map((g) => ({ id: g.id, groups: [g.id], label: g.legend }))));
}
