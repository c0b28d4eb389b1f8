// The server's usage counters as charts: a counter is a series of 240
// six-minute slots covering the last 24 hours, the oldest first and the
// current slot last.  `UsageChart` reads one (a URL of a stats resource),
// draws it with the kit's SeriesChart against the hours before now, and
// reads it again every minute while it is shown.  `QualityImage` shows the
// call quality chart the server draws (a stats resource's "mos", a PNG of
// 240 by 41 pixels), read again every minute as well.
//
//   html`<${UsageChart} label=${t("calls")} url=${"/rest/system/stats?type=calls"} />`
//   html`<${QualityImage} label=${t("quality")} url=${"/rest/system/stats?type=mos"} />`
import { useEffect, useState } from "preact/hooks";
import { SeriesChart } from "./chart.js";
import { html } from "./html.js";
import { usePoll } from "./poll.js";
import { errorText, get } from "./server.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.usage");

export const slotHours = 0.1;
export const chartMs = 60000;

// The points of a series: x in hours before now (the current slot at 0).
export function usagePoints(values) {
  const slots = Array.isArray(values) ? values : [];
  return slots.map((y, i) => ({ x: Number(((i - slots.length + 1) * slotHours).toFixed(1)), y: Number(y) || 0 }));
}

export function UsageChart({ label, url, yText }) {
  const [points, setPoints] = useState(null);
  const [problem, setProblem] = useState("");
  usePoll(() => get(url).then((v) => { setPoints(usagePoints(v)); setProblem(""); },
    (e) => setProblem(errorText(e))), chartMs, [url]);
  return html`<section class="usage" aria-label=${label}>
    <h3>${label}</h3>
    ${problem ? html`<p class="message error">${problem}</p>`
      : points && html`<${SeriesChart} label=${label} series=${[{ label, points }]}
          xText=${(x) => (x === 0 ? t("now") : t("hours_ago", { n: -x }))} yText=${yText} />`}
  </section>`;
}

export function QualityImage({ label, url }) {
  const [shown, setShown] = useState(null);
  const [problem, setProblem] = useState("");
  usePoll(() => get(url, { as: "blob" }).then((image) => { setShown(URL.createObjectURL(image)); setProblem(""); },
    (e) => setProblem(errorText(e))), chartMs, [url]);
  useEffect(() => () => shown && URL.revokeObjectURL(shown), [shown]);
  return html`<section class="usage" aria-label=${label}>
    <h3>${label}</h3>
    ${problem ? html`<p class="message error">${problem}</p>`
      : shown && html`<img class="mos" src=${shown} alt=${t("mos_alt")} width="240" height="41" />`}
  </section>`;
}
