// Redirection rules: two columns of an account (auto attendants, hunt and
// agent groups) or of a domain, "flag" and "night", that are parallel
// blank-separated lists: word n of "flag" is the condition of rule n and
// word n of "night" the destination its calls go to while it holds.  Two
// blanks in a row are an empty word that keeps its place, so the rules
// are read and written position by position.  Conditions:
//
//   "#t"              always
//   NAME              while the service flag NAME is on
//   "#n"NAME          while it is off
//   "#a"[CATEGORY]    the caller is in the domain's address book (of the
//                     category where one is given); auto attendants
//   "#o"[CATEGORY]    the caller is not; auto attendants
//   "#l", "#o", "#r"  the group's main agents are all logged out, all its
//                     agents are, all are unregistered; agent groups
//
// Any other word is kept as written.  In a kit form the rules are one grid
// (`redirectFields`) over the two columns, which it fills; they are sent
// as the two columns' texts.
import { gridField } from "./fields.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.redirect_rules");

// The conditions a kind of account knows beyond always, on and off.
const extra = { attendants: ["in_book", "not_in_book"], acds: ["main_out", "all_out", "unregistered"] };
const fixed = { main_out: "#l", all_out: "#o", unregistered: "#r" };

export function conditionsOf(kind) {
  return ["always", "on", "off", ...(extra[kind] ?? []), "written"];
}

// The rule of a condition word, for `kind`: { when, what }.
export function ruleOf(word, kind) {
  if (word === "") return { when: "", what: "" };
  const lower = word.toLowerCase();
  if (lower === "#t") return { when: "always", what: "" };
  if (kind === "acds") for (const [when, fixedWord] of Object.entries(fixed)) if (lower === fixedWord) return { when, what: "" };
  if (kind === "attendants" && lower.startsWith("#a")) return { when: "in_book", what: word.slice(2) };
  if (kind === "attendants" && lower.startsWith("#o")) return { when: "not_in_book", what: word.slice(2) };
  if (lower.startsWith("#n")) return { when: "off", what: word.slice(2) };
  if (word.startsWith("#")) return { when: "written", what: word };
  return { when: "on", what: word };
}

export function wordOf({ when, what = "" }) {
  const name = String(what).trim();
  switch (when) {
    case "always": return "#t";
    case "on": return name;
    case "off": return "#n" + name;
    case "in_book": return "#a" + name;
    case "not_in_book": return "#o" + name;
    case "main_out": case "all_out": case "unregistered": return fixed[when];
    default: return name;
  }
}

// The rules of the two texts, position by position (as many as the longer
// list has, so nothing stored is out of reach).
export function rulesOf(flag, night, kind) {
  const conditions = String(flag ?? "") === "" ? [] : String(flag).split(" ");
  const destinations = String(night ?? "") === "" ? [] : String(night).split(" ");
  return Array.from({ length: Math.max(conditions.length, destinations.length) },
    (_, n) => ({ ...ruleOf(conditions[n] ?? "", kind), to: destinations[n] ?? "" }));
}

export function textsOfRules(rows) {
  return { flag: rows.map(wordOf).join(" "), night: rows.map((r) => String(r.to ?? "").trim()).join(" ") };
}

// The cell each problem of a rule is on.
const ruleColumns = { "kit.redirect_rules.no_condition": "when", "kit.redirect_rules.no_destination": "to",
  "kit.redirect_rules.no_flag": "what", "kit.redirect_rules.blank": "what" };

// The text key of what is wrong with a rule ("" when nothing).
export function ruleProblem(row) {
  const what = String(row.what ?? "").trim();
  if (/\s/.test(what) || /\s/.test(String(row.to ?? "").trim())) return "kit.redirect_rules.blank";
  if (!row.when) return String(row.to ?? "").trim() ? "kit.redirect_rules.no_condition" : "";
  if (!String(row.to ?? "").trim()) return "kit.redirect_rules.no_destination";
  if ((row.when === "on" || row.when === "off" || row.when === "written") && !what) return "kit.redirect_rules.no_flag";
  return "";
}

// The fields of the rules: the two columns, kept and sent but shown by
// the grid, and the grid, whose value is both texts as JSON.  `flags`
// (the domain's service flags) and `accounts` (destinations to offer) are
// { value, label } each; `label` and `note` name the grid.
export function redirectFields(flagField, nightField, { kind, flags = [], accounts = [], label, note }) {
  const name = `${flagField.name}_${nightField.name}`;
  const conditions = conditionsOf(kind).map((value) => ({ value, label: t("when_" + value) }));
  const rows = (v) => {
    try {
      const { flag, night } = JSON.parse(v || "{}");
      return rulesOf(flag, night, kind);
    } catch {
      return [];
    }
  };
  const grid = gridField(name, label, {
    rowsOf: rows, textOf: (list) => JSON.stringify(textsOfRules(list)), rowProblem: ruleProblem, problemColumns: ruleColumns,
    columns: [{ key: "when", label: t("when"), kind: "choice", choices: [{ value: "", label: t("when_") }, ...conditions] },
      { key: "what", label: t("what"), suggestions: (row) => (row.when === "on" || row.when === "off" ? flags : []) },
      { key: "to", label: t("to"), suggestions: accounts }],
    rowLabel: (n) => t("rule_n", { n }), newRow: () => ({ when: "always", what: "", to: "" }), addLabel: t("add"), note,
    sent: false, startFrom: (stored) => JSON.stringify({ flag: stored[flagField.name] ?? "", night: stored[nightField.name] ?? "" }),
    fill: (v) => {
      try {
        const { flag, night } = JSON.parse(v);
        return { [flagField.name]: flag, [nightField.name]: night };
      } catch {
        return {};
      }
    },
  });
  return [{ ...flagField, shownBy: name }, { ...nightField, shownBy: name }, grid];
}

// The groups of a form with their "flag" and "night" fields, where a
// group has both, made one grid of rules in the place of "flag".
// `accounts` are the domain's (of /rest/domain/{d}/users): its service
// flags are offered as conditions, every account as a destination.
export function withRedirectRules(groups, { kind, accounts = [] }) {
  const offered = (list) => list.map((a) => ({ value: a.name, label: a.displayname || a.name, data: true }));
  const flags = offered(accounts.filter((a) => a.usertype === "srvflags"));
  return groups.map((group) => {
    const flag = group.fields.find((f) => f.name === "flag");
    const night = group.fields.find((f) => f.name === "night");
    if (!flag || !night) return group;
    const rules = redirectFields(flag, night, { kind, flags, accounts: offered(accounts), label: t("label"), note: t("note") });
    return { ...group, fields: group.fields.flatMap((f) => (f === flag ? rules : f === night ? [] : [f])) };
  });
}
