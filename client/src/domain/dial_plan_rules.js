// The logic of the dial-plan editor, without the DOM: the trunk or action
// of a rule (the domain's own and the global trunks by id, and the action
// words "-", "+" and "*"), the body a save sends (the settings with the
// whole rule list: the server replaces the list, so a body without "dps"
// would delete every rule), and the classic upload's CSV read into rules
// with the problems of each line; and whether the session may write the
// domain's plans ("dp_dom_admin").
//
// CSV: one rule a record, ";" between the fields preference; trunk name;
// client-matter code; pattern; replacement; service flag (an account
// name); disabled.  No header.
import { readCsv } from "../kit/csv.js";
import { visibility } from "../kit/state.js";

export const mayWritePlans = () => !["false", false].includes(visibility.value?.dp_dom_admin);
export const actionWords = ["-", "+", "*"];
export const cmcValues = ["", "c", "p"];

let fresh = 0;
// A rule row as the editor holds it: the stored fields as strings and a
// key of its own (a new rule has no id yet).
export function ruleRow(rule = {}) {
  const text = (name, fallback = "") => String(rule[name] ?? fallback);
  return { key: rule.id ? "id" + rule.id : "new" + ++fresh, id: text("id"), preference: text("preference"),
    trunk: text("trunk"), pattern: text("pattern"), replacement: text("replacement"), cmc: text("cmc"), sf: text("sf"),
    dis: rule.dis === true || rule.dis === "true" ? "true" : "false" };
}

// The preference a rule added below the others gets: 10 past the largest.
export function nextPreference(rows) {
  const largest = Math.max(0, ...rows.map((r) => Number(r.preference)).filter(Number.isFinite));
  return String(largest + 10);
}

// The body of a save.  `settings` are the plan's name, glob and star
// codes (text) and dnc and internal (true or false).
export function planBody(settings, rows) {
  return {
    name: settings.name.trim(), glob: settings.glob, starcodes: settings.starcodes,
    dnc: settings.dnc === true || settings.dnc === "true", internal: settings.internal === true || settings.internal === "true",
    dps: rows.map((r) => {
      const rule = { preference: r.preference.trim(), trunk: r.trunk, pattern: r.pattern.trim(), replacement: r.replacement,
        cmc: r.cmc, sf: r.sf, dis: r.dis === "true" ? "true" : "" };
      return r.id ? { id: r.id, ...rule } : rule;
    }),
  };
}

// The rows whose trunk is not one of the usable ones (nor an action
// word): the rows a refused save marks.
export function unusableRows(rows, trunks) {
  const usable = new Set(trunks.map((t) => String(t.id)));
  return rows.filter((r) => r.trunk !== "" && !actionWords.includes(r.trunk) && !usable.has(r.trunk)).map((r) => r.key);
}

// The rules of a CSV text: { rules, problems: [{ line, problem }] }, the
// problem a text key of domain.dial_plan_rules with { name }.  `trunks`
// are the usable trunks ({ id, name, own }: an own trunk is found before
// another domain's of the same name), `flags` the domain's service flags
// ({ id, name }).
export function rulesOfCsv(text, trunks, flags) {
  const rules = [];
  const problems = [];
  const trunkOf = (name) => (actionWords.includes(name) ? name
    : String((trunks.find((t) => t.own && t.name === name) ?? trunks.find((t) => t.name === name))?.id ?? ""));
  for (const { line, fields } of readCsv(text, ";")) {
    const [preference = "", trunkName = "", cmc = "", pattern = "", replacement = "", flag = "", dis = ""] = fields.map((f) => f.trim());
    let problem = "";
    if (!preference) problem = "no_preference";
    else if (!pattern) problem = "no_pattern";
    else if (!trunkName || !trunkOf(trunkName)) problem = "unknown_trunk";
    else if (flag && !flags.some((f) => f.name === flag)) problem = "unknown_flag";
    else if (!cmcValues.includes(cmc)) problem = "unknown_code";
    if (problem) {
      problems.push({ line, problem, name: problem === "unknown_flag" ? flag : trunkName });
      continue;
    }
    rules.push(ruleRow({ preference, trunk: trunkOf(trunkName), cmc, pattern, replacement,
      sf: flag ? String(flags.find((f) => f.name === flag).id) : "", dis: dis === "true" }));
  }
  return { rules, problems };
}
