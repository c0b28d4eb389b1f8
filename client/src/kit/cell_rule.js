// When an extension's cell phones ring ("cell_night" of the extension or
// the domain), as the server reads the rule: "specify" in the office hours
// of the same row, a service flag's account id while the flag is set, "-"
// and the id while it is not, any other text always; empty, the domain's
// rule (the domain's empty rule rings always).  The field offers these as
// a choice, and the domain's service flags by name for the two flag
// rules; a stored text of no such form is kept as it is.  `ruleOf` reads
// a rule as the server does (apps/extension/cell_phones.h
// `read_cell_night`); tests/apps/cell_rule_cases.json holds the cases both
// run.
import { useAccounts } from "./domain_lists.js";
import { html } from "./html.js";
import { domain } from "./state.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.cell_rule");

// { mode, flag } of a stored rule; mode "" (not set), "always", "hours",
// "set", "unset" or "kept" (a text of no such form).
export function ruleOf(value) {
  const text = String(value ?? "").trim();
  if (text === "") return { mode: "", flag: "" };
  if (text === "specify") return { mode: "hours", flag: "" };
  if (text === "always") return { mode: "always", flag: "" };
  const flag = /^(-?)(\d+)$/.exec(text);
  if (flag) return { mode: flag[1] ? "unset" : "set", flag: flag[2] };
  return { mode: "kept", flag: "" };
}

// The stored rule of a mode and flag (a flag rule without a flag: none yet).
export function ruleText(mode, flag, kept) {
  if (mode === "hours") return "specify";
  if (mode === "always") return "always";
  if (mode === "set") return flag;
  if (mode === "unset") return flag ? "-" + flag : "";
  return mode === "kept" ? kept : "";
}

export function CellRule({ id, field, value, onChange, invalid, describedBy }) {
  const { accounts } = useAccounts(domain.value, "srvflags");
  const { mode, flag } = ruleOf(value);
  const flags = accounts.map((a) => ({ value: String(a.id), label: a.displayname || a.name }));
  if (flag && !flags.some((f) => f.value === flag)) flags.push({ value: flag, label: t("flag_id", { id: flag }) });
  const modes = [{ value: "", label: field.notSet ?? t("not_set") }, { value: "always", label: t("always") },
    { value: "hours", label: t("hours") }, { value: "set", label: t("set") }, { value: "unset", label: t("unset") },
    ...(mode === "kept" ? [{ value: "kept", label: String(value), data: true }] : [])];
  const flagged = mode === "set" || mode === "unset";
  const pick = (m) => onChange(ruleText(m, flag || flags[0]?.value || "", value));
  return html`<span class="cell-rule">
    <select id=${id} value=${mode} onChange=${(e) => pick(e.currentTarget.value)} aria-invalid=${invalid} aria-describedby=${describedBy}>
      ${modes.map((m) => html`<option key=${m.value} value=${m.value} translate=${!m.data}>${m.label}</option>`)}</select>
    ${flagged && html`<label class="hidden-label" for=${id + "-flag"}>${t("flag_of", { label: field.label })}</label>
      <select id=${id + "-flag"} value=${flag} onChange=${(e) => onChange(ruleText(mode, e.currentTarget.value, value))}>
        ${flags.length === 0 && html`<option value="">${t("no_flags")}</option>`}
        ${flags.map((f) => html`<option key=${f.value} value=${f.value} translate=${false}>${f.label}</option>`)}</select>`}
  </span>`;
}
