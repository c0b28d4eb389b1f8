// When a forwarding applies, as the server reads an extension's
// "cfa_times", "cfb_times" and "cfn_times": empty for always, else a JSON
// object { selected, days, holidays }.  "selected" is "specify" (forward
// within the days' times), "specify2" (outside them), a service flag's
// name (forward while the flag is off) or that name behind "-" (while it
// is on); "days" are seven time-range texts (kit/time_ranges.js), Monday
// first; "holidays" the dates counted as within the times, in the form
// of the service flags' schedules.
//
// `ForwardingTimes` edits it as a choice of those, the seven days' ranges
// and the holidays, or the service flag picked from the domain's.  Other
// members of a stored object are kept; a stored text it cannot read is
// shown as it is, so nothing is lost, and the check names it.
import { useState } from "preact/hooks";
import { accountOptions } from "./account_picker.js";
import { useAccounts } from "./domain_lists.js";
import { html } from "./html.js";
import { domain } from "./state.js";
import { TimeRanges, rangesProblem } from "./time_ranges.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.forwarding_times");
const noDays = () => ["", "", "", "", "", "", ""];

// The condition of a stored text ({ selected, days, holidays, ... }), or
// null where the text is no such object.
export function conditionOf(text) {
  const written = String(text ?? "").trim();
  if (!written) return { selected: "", days: noDays(), holidays: "" };
  let c;
  try {
    c = JSON.parse(written);
  } catch {
    return null;
  }
  if (!c || typeof c !== "object" || Array.isArray(c)) return null;
  const { selected = "", days = [], holidays = "" } = c;
  if (typeof selected !== "string" || typeof holidays !== "string" || !Array.isArray(days) || days.length > 7 ||
    days.some((d) => typeof d !== "string")) return null;
  return { ...c, selected, days: [...days, ...noDays()].slice(0, 7), holidays };
}

// The text of a condition: empty where it always applies.
export const conditionText = (c) => (c.selected === "" ? "" : JSON.stringify(c));

// "always", "within", "outside", "flag_off" or "flag_on".
export function modeOf(selected) {
  if (selected === "") return "always";
  if (selected === "specify") return "within";
  if (selected === "specify2") return "outside";
  return selected.startsWith("-") ? "flag_on" : "flag_off";
}

const selectedOf = (mode, flag) => ({ always: "", within: "specify", outside: "specify2", flag_off: flag,
  flag_on: "-" + flag })[mode];

// The text key of what is wrong ("" when nothing is): an unreadable text
// or a day's ranges; the holidays are the field's own check.
export function conditionProblem(text) {
  const c = conditionOf(text);
  if (!c) return "kit.forwarding_times.bad";
  if (c.selected === "specify" || c.selected === "specify2") return c.days.map(rangesProblem).find(Boolean) ?? "";
  return "";
}

export function ForwardingTimes({ id, field, value, onChange, invalid, describedBy }) {
  const c = conditionOf(value);
  const { accounts } = useAccounts(c ? domain.value : "", ["srvflags"]);
  const [flagMode, setFlagMode] = useState("");
  if (!c)
    return html`<input id=${id} value=${value} onInput=${(e) => onChange(e.currentTarget.value)} spellcheck="false"
      aria-invalid=${invalid} aria-describedby=${describedBy} />`;
  const flags = accountOptions(accounts);
  const stored = modeOf(c.selected);
  const flag = stored.startsWith("flag") ? c.selected.replace(/^-/, "") : "";
  // A flag mode chosen before a flag: nothing to store yet.
  const mode = flagMode && !flag ? flagMode : stored;
  if (flag && !flags.some((f) => f.value === flag)) flags.push({ value: flag, label: "" });
  const set = (changes) => onChange(conditionText({ ...c, ...changes }));
  const choose = (next) => {
    const timed = next === "within" || next === "outside";
    setFlagMode(timed || next === "always" ? "" : next);
    if (next.startsWith("flag") && !flag) return flags.length ? set({ selected: selectedOf(next, flags[0].value) }) : onChange("");
    set({ selected: selectedOf(next, flag) });
  };
  const label = field.label;
  const modes = ["always", "within", "outside", "flag_off", "flag_on"];
  return html`<div class="forwarding-times" role="group" aria-labelledby=${id + "-label"}>
    <label class="hidden-label" for=${id}>${t("when", { label })}</label>
    <select id=${id} value=${mode} onChange=${(e) => choose(e.currentTarget.value)} disabled=${field.readOnly || undefined}
      aria-invalid=${invalid} aria-describedby=${describedBy}>
      ${modes.map((m) => html`<option key=${m} value=${m}>${t("mode_" + m)}</option>`)}</select>
    ${mode.startsWith("flag") && html`<span class="field-line">
      <label for=${id + "-flag"}>${t("flag")}</label>
      <select id=${id + "-flag"} value=${flag} onChange=${(e) => set({ selected: selectedOf(mode, e.currentTarget.value) })}>
        ${!flag && html`<option value="">${t("no_flag")}</option>`}
        ${flags.map((f) => html`<option key=${f.value} value=${f.value} translate=${false}>${f.label ? `${f.value} (${f.label})` : f.value}</option>`)}
      </select></span>`}
    ${(mode === "within" || mode === "outside") && html`<div class="forwarding-days">
      ${c.days.map((day, n) => html`<div class="forwarding-day" key=${n}>
        <span class="label" id=${`${id}-day-${n}-label`}>${t("day_" + n)}</span>
        <${TimeRanges} id=${`${id}-day-${n}`} label=${t("day_of", { label, day: t("day_" + n) })} value=${day}
          invalid=${invalid && rangesProblem(day) ? "true" : undefined}
          onChange=${(v) => set({ days: c.days.map((d, i) => (i === n ? v : d)) })} /></div>`)}
      <label for=${id + "-holidays"}>${t("holidays")}</label>
      <input id=${id + "-holidays"} value=${c.holidays} spellcheck="false" placeholder="12/24 12/25"
        onInput=${(e) => set({ holidays: e.currentTarget.value })} />
    </div>`}
  </div>`;
}
