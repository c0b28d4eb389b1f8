// The checks of a service flag's schedule texts in the forms the server
// reads (apps/service_flags/service_flag_schedules.h).  The server never
// complains: what is no number reads as 0 and a date it cannot read is
// skipped, so a typing error would silently change when the flag is on.
// Each check gives the text key of what is wrong ("" when nothing is).
//
// - Ranges: the kit's (kit/time_ranges.js), blank-separated "start-end".
// - Holidays: blank-separated dates "12/24", "12/24/2025", "24.12.2025",
//   "20251224" or "1224", each optionally with ";time", or two of them (or
//   a date and a time) joined by "-".
// - A one-day override: "YYYY MM DD" then "true" (a holiday), "false" (no
//   holiday) or ranges.
import { rangeIsGood, timeOfDay } from "../kit/time_ranges.js";

const key = (name) => "domain.service_flag_schedule." + name;

const words = (text) => String(text ?? "").trim().split(/\s+/).filter(Boolean);

// Whether the text is a date in one of the server's forms, with its ";time".
export function holidayDate(text) {
  const [date, time, ...rest] = text.split(";");
  if (rest.length || (time !== undefined && !timeOfDay(time))) return false;
  let month, day, year = "";
  let m;
  if ((m = /^(\d{1,2})\/(\d{1,2})(?:\/(\d{4}))?$/.exec(date))) [, month, day, year = ""] = m;
  else if ((m = /^(\d{1,2})\.(\d{1,2})(?:\.(\d{4}))?$/.exec(date))) [, day, month, year = ""] = m;
  else if ((m = /^(2\d{3})(\d{2})(\d{2})$/.exec(date))) [, year, month, day] = m;
  else if ((m = /^(\d{2})(\d{2})$/.exec(date))) [, month, day] = m;
  else return false;
  return Number(month) >= 1 && Number(month) <= 12 && Number(day) >= 1 && Number(day) <= 31 && (year === "" || Number(year) >= 1970);
}

export function holidaysProblem(text) {
  const good = (entry) => {
    const parts = entry.split("-");
    if (parts.length === 1) return holidayDate(parts[0]);
    return parts.length === 2 && holidayDate(parts[0]) && (holidayDate(parts[1]) || timeOfDay(parts[1]));
  };
  return words(text).every(good) ? "" : key("bad_holidays");
}

export function todayProblem(text) {
  const all = words(text);
  if (!all.length) return "";
  const [year, month, day, ...rest] = all;
  const date = /^\d{4}$/.test(year ?? "") && /^\d{1,2}$/.test(month ?? "") && /^\d{1,2}$/.test(day ?? "") &&
    Number(month) >= 1 && Number(month) <= 12 && Number(day) >= 1 && Number(day) <= 31;
  if (!date || !rest.length) return key("bad_today");
  if (rest.length === 1 && (rest[0] === "true" || rest[0] === "false")) return "";
  return rest.every(rangeIsGood) ? "" : key("bad_today");
}
