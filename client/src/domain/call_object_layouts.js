// The layout of each kind's editor, by the name of the kind's list: its
// groups of fields over the columns the descriptors list for the kind's
// table (`descriptors.tables`; `table` where it is not the list's name),
// each field [column, kind, label item ("domain.call_object_layouts.NAME",
// the column's name when absent), options ({ choices: [[value, item]] },
// { ordered }, { picks: a list of idSources })].
// Columns a resource of their own writes (the prompt files) are listed as
// not shown; the columns listed as `more` go to the group "More
// settings" under their own names.  A column the layout does not know
// goes there too, so nothing stored is out of reach, but the layout's
// node test names it: each generated column is placed, listed as not
// shown or listed as more.
import { choicesOf } from "../kit/fields.js";
import { entryRows } from "../kit/level_entries.js";
import { holidaysProblem, rangesProblem, todayProblem } from "./service_flag_schedule.js";

const keys = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
const weekdays = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"];

const layouts = {
  attendants: {
    groups: [
      { legend: "general", fields: [
        ["display", "text"], ["timeout", "number"], ["digit_timeout", "number"], ["def_gap", "number"],
        ["operator", "text"], ["night", "text"], ["flag", "text"],
        ["first_lang", "text"], ["second_lang", "text"], ["moh", "choice", "moh", { picks: "moh" }],
      ] },
      { legend: "name_dialling", fields: [["name_trigger", "text"], ["min_digits", "number"], ["name_confirm", "text"]] },
      ...keys.map((n) => ({ legend: "key", key: n, fields: [
        [`code_${n}`, "text", "code"], [`input_${n}`, "text", "input"], [`prompt_${n}`, "text", "prompt"], [`gap_${n}`, "number", "gap"],
      ] })),
    ],
    notShown: ["wavfile", "wf1", "wf2", "wf3", "wf4", "wf5"],
    more: ["wc1", "wc2", "wc3", "wc4", "wc5", "completion", "action", "parameter", "record_code", "record_ext", "verify",
      "hangup", "se", "sd", "sl", "answer_wait", "welcome_loop", "special_key", "play_def", "def_file", "muting",
      "from_header", "att_vpa", "anonymous_dest", "announce"],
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
    // The node calls the number typed, showing the caller number typed.
    dialTest: "call",
  },
  hunts: {
    groups: [
      { legend: "general", fields: [["display", "text"],
        ["algo", "choice", "algo", { choices: [["", "algo_all"], ["roundrobin", "algo_roundrobin"]] }],
        ["st4_ext", "text", "final"], ["melody", "text"], ["moh", "choice", "moh", { picks: "moh" }], ["flag", "text"], ["night", "text"],
        ["rec", "text"]] },
      ...[1, 2, 3].map((n) => ({ legend: "stage", key: n, fields: [
        [`st${n}_ext`, "accounts", "members", { ordered: true }], [`st${n}_dur`, "number", "duration"],
        [`st${n}_miss`, "switch", "missed"],
      ] })),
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
      { legend: "general", fields: [["display", "text"], ["all_agents", "accounts", "agents"], ["flag", "text"],
        ["night", "text"], ["moh", "choice", "moh", { picks: "moh" }], ["melody", "text"], ["ringback", "text"], ["rec", "text"]] },
      { legend: "timers", fields: [["algorithm", "text"], ["distribution", "text"], ["timeout", "number"],
        ["gap_time", "number"], ["recover_time", "number"], ["wait_time", "number"], ["wait_dest", "text"],
        ["maxcall", "number"], ["autologout", "number"]] },
      ...keys.map((n) => ({ legend: "key", key: n, fields: [[`key${n}`, "text", "key_code"], [`act${n}`, "text", "code"]] })),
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
    // Columns of the kind's list beside name and display name: [member, label item].
    listColumns: [["agents", "logged_in"], ["all_agents", "all_agents"]],
  },
  paging: {
    table: "hoots",
    groups: [
      { legend: "general", fields: [["display", "text"], ["ext", "accounts", "page_members", { ordered: true }],
        ["mode", "text", "page_mode"], ["codec", "text"], ["ip", "text", "multicast"], ["call_mode", "text"],
        ["call_first", "text"],
        // The tones before and after a page, audio files by id.
        ["start_page_audio", "choice", "page_start_audio", { picks: "audio", none: "standard_tone" }],
        ["end_page_audio", "choice", "page_end_audio", { picks: "audio", none: "standard_tone" }]] },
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
      { legend: "general", fields: [["display", "text"],
        ["mode", "choice", "mode", { choices: [["", "mode_manual"], ["clock", "mode_clock"]] }],
        ["state", "switch", "state"], ["allow_ext", "accounts", "allow_ext", { star: true }], ["pin", "secret", "flag_pin"],
        // "invert" "true" is the positive polarity: on while a range holds.
        ["invert", "switch"], ["sound", "text", "flag_sound"], ["page", "choice", "flag_page", { picks: "paging" }],
        // The audio files paged when it goes on and off, by id.
        ["audio1", "choice", "audio_on", { picks: "audio" }], ["audio2", "choice", "audio_off", { picks: "audio" }]] },
      { legend: "schedule", fields: [
        ...weekdays.map((day) => [day, "text", day, { check: rangesProblem }]),
        ["holiday", "text", "holiday", { check: holidaysProblem }], ["hol", "text", "hol", { check: rangesProblem }],
        ["today", "text", "today", { check: todayProblem }], ["tz", "text"]] },
    ],
    notShown: [],
    more: ["last"],
    prompts: [],
    scope: "srvflag",
    listColumns: [["mode", "mode"], ["state", "state_now"]],
  },
  callingcards: {
    groups: [
      { legend: "general", fields: [["display", "text"], ["num_id", "text"], ["intern", "text"], ["callback", "text"],
        ["balthres", "number"], ["autodial", "text"], ["block_cid", "switch"]] },
    ],
    notShown: [],
    prompts: [],
    scope: "callingcard",
  },
  orbits: {
    groups: [
      { legend: "general", fields: [["name", "text", "display"], ["moh", "choice", "moh", { picks: "moh" }], ["reminder", "number"],
        ["destination", "text"], ["msg", "text"]] },
    ],
    notShown: [],
    prompts: [],
    scope: "orbit",
    listColumns: [["calls", "parked"]],
  },
  colines: {
    groups: [{ legend: "general", fields: [["trunk", "text", "trunk"], ["type", "text", "line_type"]] }],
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
      { legend: "general", fields: [["name", "text", "room_name"], ["type", "text", "room_type"], ["length", "number"],
        ["limit", "number"], ["numbers", "text"]] },
      // The PINs are stored encrypted and never shown: write-only fields.
      { legend: "pins", fields: [["pin", "secret"], ["upin", "secret"]] },
      { legend: "sounds", fields: [["language", "text"], ["conflangs", "text"], ["moh", "choice", "moh", { picks: "moh" }], ["intro", "text"],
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
  // Music-on-hold sources (the domain's and the shared ones), by name.
  moh: { at: "moh", rows: entryRows, label: (m) => m.name || String(m.id) },
};

// The id sources the kind's editor picks from.
export function sourcesOf(kind) {
  return [...new Set(layouts[kind].groups.flatMap((g) => g.fields.map(([, , , options]) => options?.picks).filter(Boolean)))];
}

// The choices of a field picking from `source`: none (labelled by the
// item `none`), each of its rows by id, and a stored id that names no row
// any more, so that it is kept.
export function idChoices(source, rows, stored, label, none = "no_" + source) {
  return choicesOf(rows.map((r) => ({ value: String(r.id), name: idSources[source].label(r) })), stored, label(none),
    (id) => label("gone_" + source, { id }));
}

// Whether the kind's editor picks accounts (and so needs the domain's).
export function picksAccounts(kind) {
  return layouts[kind].groups.some((g) => g.fields.some(([, fieldKind]) => fieldKind === "accounts"));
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

// The groups of a kind's form: each { legend, key?, fields: [{ name, kind,
// label }] }, the fields' descriptors from `columns` (the table's
// descriptors), then "more" with the columns placed nowhere.
export function groupsOf(kind, columns, label) {
  const layout = layouts[kind];
  const byName = new Map(columns.map((c) => [c.name, c]));
  const placed = new Set(layout.notShown);
  const groups = layout.groups.map((g) => ({
    legend: label(g.legend, g), fields: g.fields.map(([name, fieldKind, item, options = {}]) => {
      const column = byName.get(name);
      if (!column) throw new Error(`no column "${name}" in ${kind}`);
      placed.add(name);
      const field = { ...column, kind: fieldKind, label: label(item ?? name, g) };
      if (options.choices) field.choices = options.choices.map(([value, choice]) => ({ value, label: label(choice, g) }));
      if (options.ordered) field.ordered = true;
      if (options.star) field.star = true;
      if (options.check) field.check = options.check;
      if (options.picks) field.picks = options.picks;
      if (options.none) field.none = options.none;
      return field;
    }),
  }));
  const more = columns.filter((c) => !placed.has(c.name)).map((c) => ({ ...c, kind: "text", label: c.name }));
  if (more.length) groups.push({ legend: label("more"), fields: more });
  return groups;
}
