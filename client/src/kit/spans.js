// Spans of time in whole seconds as people read them:
//
// - `spanText`, a span said in its two largest units ("59 s", "2 min 5 s",
//   "2 h 2 min", "3 d 4 h"): how long something lasted in all;
// - `elapsedText`, a span on a clock ("0:07", "4:05", "23:59:48",
//   "1 d 0:00:28"): a call's or a wait's length, the time until something
//   expires.  It is the text of a list's cell; the cell's value for sorting
//   stays the number of seconds.
import { textsOf } from "./texts.js";

const t = textsOf("kit.spans");

const whole = (seconds) => Math.max(0, Math.floor(Number(seconds) || 0));

export function spanText(seconds, tr = t) {
  const s = whole(seconds);
  if (s < 60) return tr("seconds", { s });
  if (s < 3600) return tr("minutes", { m: Math.floor(s / 60), s: s % 60 });
  if (s < 86400) return tr("hours", { h: Math.floor(s / 3600), m: Math.floor((s % 3600) / 60) });
  return tr("days", { d: Math.floor(s / 86400), h: Math.floor((s % 86400) / 3600) });
}

export function elapsedText(seconds, tr = t) {
  const s = whole(seconds);
  const two = (n) => String(n).padStart(2, "0");
  const days = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const clock = days || h ? `${h}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}` : `${Math.floor(s / 60)}:${two(s % 60)}`;
  return days ? tr("days_clock", { d: days, clock }) : clock;
}

// A list column of seconds shown as `elapsedText` and sorted as numbers;
// `secondsOf(row)` gives the seconds ("" for none, shown empty).
export function elapsedColumn(key, label, secondsOf, more = {}) {
  const shown = (row) => {
    const s = secondsOf(row);
    return s === "" || s === undefined || s === null ? "" : elapsedText(s);
  };
  return { key, label, value: (row) => secondsOf(row) ?? "", render: shown, ...more };
}
