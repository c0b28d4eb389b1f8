// Times of a day as the server reads them: blank-separated ranges
// "start-end", each end a time "8", "8:30", "8:30:15", "5pm", "12:15am"
// or "24:00".  The server never complains: what is no number reads as 0,
// so a typing error would silently change when the range holds; the
// check below refuses it first.
//
// `TimeRanges` edits such a value as a list of ranges, each with a start
// and an end field and "Remove", and "Add a time range"; it writes
// "8:00-12:30 13:00-17:00" (each end as typed: the browser's time field
// holds no "24:00" nor "5pm").
// A stored value it cannot read as ranges is shown as text instead, so
// nothing stored is lost and the check names what is wrong.
import { html } from "./html.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.time_ranges");

// [hour, minute, second] of a time of day, or null.
export function parsedTime(text) {
  const m = /^(\d{1,2})(?::(\d{2}))?(?::(\d{2}))?\s*([ap]m?)?$/i.exec(String(text ?? "").trim());
  if (!m) return null;
  let hour = Number(m[1]);
  const minute = Number(m[2] ?? 0), second = Number(m[3] ?? 0);
  if (minute > 59 || second > 59) return null;
  if (m[4]) {
    if (hour < 1 || hour > 12) return null;
    const pm = m[4][0].toLowerCase() === "p";
    hour = (hour % 12) + (pm ? 12 : 0);
  } else if (hour > 24 || (hour === 24 && (minute || second))) return null;
  return [hour, minute, second];
}

export const timeOfDay = (text) => parsedTime(text) !== null;

const words = (text) => String(text ?? "").trim().split(/\s+/).filter(Boolean);

export function rangeIsGood(range) {
  const parts = range.split("-");
  return parts.length === 2 && timeOfDay(parts[0]) && timeOfDay(parts[1]);
}

// The text key of what is wrong with a ranges text ("" when nothing).
export function rangesProblem(text) {
  return words(text).every(rangeIsGood) ? "" : "kit.time_ranges.bad";
}

// The ranges of a stored text as [{ start, end }], each end as written, or
// null where a word is not two ends joined by "-".
export function rangesOf(text) {
  const all = words(text).map((w) => w.split("-"));
  return all.every((ends) => ends.length === 2) ? all.map(([start, end]) => ({ start, end })) : null;
}

export const rangesText = (ranges) => ranges.map((r) => `${r.start}-${r.end}`).join(" ");

// An end as typed: blanks and "-" would split the range.
const endOf = (typed) => typed.replace(/[\s-]/g, "");

export function TimeRanges({ id, label, value, onChange, invalid, describedBy }) {
  const ranges = rangesOf(value);
  if (!ranges)
    return html`<input id=${id} value=${value} onInput=${(e) => onChange(e.currentTarget.value)} spellcheck="false"
      aria-invalid=${invalid} aria-describedby=${describedBy} />`;
  const set = (list) => onChange(rangesText(list));
  const change = (i, end, typed) => set(ranges.map((r, n) => (n === i ? { ...r, [end]: endOf(typed) } : r)));
  // A range added takes the focus (once the form has drawn it).
  const add = () => {
    set([...ranges, { start: "", end: "" }]);
    const n = ranges.length;
    setTimeout(() => document.getElementById(n ? `${id}-${n}-start` : id)?.focus());
  };
  const remove = (i) => {
    set(ranges.filter((_, n) => n !== i));
    document.getElementById(id)?.focus();
  };
  // The first start field carries the form's id, the add button when
  // there is none, so the form moves the focus there when it is wrong.
  const placeholders = { start: "8:00", end: "17:00" };
  const box = (i, which, r) => {
    const fieldId = i || which === "end" ? `${id}-${i}-${which}` : id;
    return html`<label class="hidden-label" for=${fieldId}>${t(which, { label, n: i + 1 })}</label>
      <input id=${fieldId} value=${r[which]} size="7" spellcheck="false" placeholder=${placeholders[which]}
        aria-invalid=${invalid && !timeOfDay(r[which]) ? "true" : undefined} onInput=${(e) => change(i, which, e.currentTarget.value)} />`;
  };
  return html`<div class="time-ranges" role="group" aria-labelledby=${id + "-label"} aria-describedby=${describedBy}>
    ${ranges.length === 0 && html`<span class="note">${t("none")}</span>`}
    ${ranges.map((r, i) => html`<span class="time-range" key=${i}>
      ${box(i, "start", r)}<span aria-hidden="true">–</span>${box(i, "end", r)}
      <button type="button" onClick=${() => remove(i)} aria-label=${t("remove_named", { label, n: i + 1 })}>${t("remove")}</button>
    </span>`)}
    <button type="button" id=${ranges.length ? undefined : id} onClick=${add} aria-label=${t("add_named", { label })}>${t("add")}</button>
  </div>`;
}
