// The inputs of a duration: a whole number of one unit, shown beside it
// ("seconds"), or a period, a number with its unit chosen from a list
// (seconds, minutes, hours, days, weeks), stored as the server reads it:
// seconds as the number alone, the others with their letter ("4w").  A
// stored period of another form is shown as text, so nothing stored is
// lost and the form's check names what is wrong.
import { html } from "./html.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.duration_input");

export const periodUnits = ["", "m", "h", "d", "w"];

// { count, unit } of a period text ("" unit for seconds), or null.
export function periodOf(text) {
  const m = /^(\d*)([smhdw]?)$/.exec(String(text ?? "").trim());
  if (!m || (m[2] && !m[1])) return null;
  return { count: m[1], unit: m[2] === "s" ? "" : m[2] };
}

export function periodText({ count, unit }) {
  const n = String(count).trim();
  return n === "" ? "" : n + unit;
}

export function DurationInput({ id, field, value, onChange, invalid, describedBy }) {
  const unitId = id + "-unit";
  const numberBox = (shown, change, by) => html`<input id=${id} value=${shown} inputmode="numeric" size="8"
    onInput=${(e) => change(e.currentTarget.value)} readOnly=${field.readOnly || undefined}
    aria-invalid=${invalid} aria-describedby=${[by, describedBy].filter(Boolean).join(" ") || undefined} />`;
  if (field.unit !== "period")
    return html`<span class="duration">${numberBox(value, onChange, unitId)}
      <span id=${unitId} class="unit">${t("unit_" + field.unit)}</span></span>`;
  const period = periodOf(value);
  if (!period) return numberBox(value, onChange);
  return html`<span class="duration">
    ${numberBox(period.count, (count) => onChange(periodText({ ...period, count })))}
    <label class="hidden-label" for=${unitId}>${t("unit_of", { label: field.label })}</label>
    <select id=${unitId} value=${period.unit} disabled=${field.readOnly || undefined}
      onChange=${(e) => onChange(periodText({ ...period, unit: e.currentTarget.value }))}>
      ${periodUnits.map((u) => html`<option key=${u} value=${u}>${t("period_" + (u || "s"))}</option>`)}
    </select></span>`;
}
