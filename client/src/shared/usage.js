// The server's usage counters as charts: a counter is a series of 240
// six-minute slots covering the last 24 hours, the oldest first and the
// current slot last.  `UsageChart` reads one (a URL of a stats resource),
// draws it with the kit's SeriesChart against the hours before now, and
// reads it again every minute while it is shown.  `QualityChart` draws the
// call quality the server keeps (a stats resource's "mos": a PNG of 240
// by 41 pixels, one column per six-minute slot, one row per tenth of MOS
// from 5.0 at the top to 1.0, each pixel's opacity the share of the calls
// of that quality against the most in any one), read again every minute as
// well: the PNG is read into its pixels and each one that holds calls is
// a mark of a chart with hours and MOS on its axes, so that one call of
// the day shows as plainly as a thousand.
//
//   html`<${UsageChart} label=${t("calls")} url=${"/rest/system/stats?type=calls"} />`
//   html`<${QualityChart} label=${t("quality")} url=${"/rest/system/stats?type=mos"} />`
import { useState } from "preact/hooks";
import { SeriesChart, ticks } from "../kit/chart.js";
import { html } from "../kit/html.js";
import { usePoll } from "../kit/poll.js";
import { errorText, get } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.usage");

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

export const qualityColumns = 240;
export const qualityRows = 41;

// The marks of the quality chart from its pixels (RGBA, `width` a row):
// { column, row, weight } for each pixel that holds calls, weight 0 to 1.
export function qualityMarks(pixels, width = qualityColumns) {
  const marks = [];
  for (let i = 3; i < pixels.length; i += 4)
    if (pixels[i] > 0) marks.push({ column: ((i - 3) / 4) % width, row: Math.floor((i - 3) / 4 / width), weight: pixels[i] / 255 });
  return marks;
}

// The MOS of a chart row (row 0 is 5.0, the last 1.0).
export const rowMos = (row) => Number((5 - row / 10).toFixed(1));

// The pixels of a PNG (a Blob) as RGBA, as the browser decodes it.
async function pixelsOf(blob) {
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement("canvas");
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext("2d");
  context.drawImage(bitmap, 0, 0);
  return { width: bitmap.width, pixels: context.getImageData(0, 0, bitmap.width, bitmap.height).data };
}

function QualityMarks({ label, marks }) {
  const width = 640, height = 200, left = 40, bottom = 24, top = 8, right = 8;
  const w = width - left - right, h = height - top - bottom;
  const cellW = w / qualityColumns, cellH = h / qualityRows;
  // A mark is larger than its six minutes and tenth of MOS, so that one
  // call shows.
  const mark = 7;
  const hours = ticks(-24, 0, 5);
  return html`<svg viewBox=${`0 0 ${width} ${height}`} role="img" aria-label=${label} preserveAspectRatio="xMidYMid meet">
    <g transform=${`translate(${left},${top})`}>
      ${[5, 4, 3, 2, 1].map((mos) => {
        const y = ((5 - mos) * 10 + 0.5) * cellH;
        return html`<g><line x1="0" x2=${w} y1=${y} y2=${y} class="grid" />
          <text x="-6" y=${y} text-anchor="end" dominant-baseline="middle">${mos.toFixed(1)}</text></g>`;
      })}
      ${hours.map((v) => {
        const x = ((v + 24) / 24) * w;
        const anchor = x >= w - 1 ? "end" : x <= 1 ? "start" : "middle";
        return html`<text x=${x} y=${h + 16} text-anchor=${anchor}>${v === 0 ? t("now") : t("hours_ago", { n: -v })}</text>`;
      })}
      ${marks.map((m) => html`<rect class="mark" x=${(m.column + 0.5) * cellW - mark / 2} y=${(m.row + 0.5) * cellH - mark / 2}
        width=${mark} height=${mark} fill-opacity=${(0.35 + 0.65 * m.weight).toFixed(2)} />`)}
    </g>
  </svg>`;
}

export function QualityChart({ label, url }) {
  const [marks, setMarks] = useState(null);
  const [problem, setProblem] = useState("");
  usePoll(() => get(url, { as: "blob" }).then(pixelsOf).then(({ pixels, width }) => { setMarks(qualityMarks(pixels, width)); setProblem(""); },
    (e) => setProblem(errorText(e))), chartMs, [url]);
  const mos = (marks ?? []).map((m) => rowMos(m.row));
  return html`<section class="usage" aria-label=${label}>
    <h3>${label}</h3>
    ${problem ? html`<p class="message error">${problem}</p>`
      : marks && html`<figure class="chart quality">
          <${QualityMarks} label=${label} marks=${marks} />
          <figcaption>${marks.length ? t("quality_range", { low: Math.min(...mos).toFixed(1), high: Math.max(...mos).toFixed(1) })
            : t("no_quality")}</figcaption>
        </figure>`}
  </section>`;
}
