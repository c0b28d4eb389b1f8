// A span of time in whole seconds as people read it: "59 s", "2 min 5 s",
// "2 h 2 min", "3 d 4 h" (the two largest units).
import { textsOf } from "./texts.js";

const t = textsOf("kit.spans");

export function spanText(seconds, tr = t) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  if (s < 60) return tr("seconds", { s });
  if (s < 3600) return tr("minutes", { m: Math.floor(s / 60), s: s % 60 });
  if (s < 86400) return tr("hours", { h: Math.floor(s / 3600), m: Math.floor((s % 3600) / 60) });
  return tr("days", { d: Math.floor(s / 86400), h: Math.floor((s % 86400) / 3600) });
}
