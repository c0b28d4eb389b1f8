// A chart of one or more series over a common x axis, drawn as SVG by the
// kit itself (no chart library): a line per series, round ticks on both
// axes and a legend; the chart's label is its accessible name.
//
//   html`<${SeriesChart} label=${t("calls")} series=${[{ label: t("calls"), points: [{ x, y }] }]}
//          xText=${(x) => time(x)} />`
import { html } from "./html.js";

// Round tick values covering [min, max], about `count` of them.
export function ticks(min, max, count = 5) {
  if (!(max > min)) return [min];
  const raw = (max - min) / count;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const first = Math.ceil(min / step) * step;
  const out = [];
  for (let v = first; v <= max + step * 1e-9; v += step) out.push(Number(v.toFixed(10)));
  return out;
}

// The extent of the series: x over all points, y from 0 (or below) up.
export function extent(series) {
  const points = series.flatMap((s) => s.points);
  if (!points.length) return { x0: 0, x1: 1, y0: 0, y1: 1 };
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const y1 = Math.max(...ys);
  return { x0: Math.min(...xs), x1: Math.max(...xs), y0: Math.min(0, ...ys), y1: y1 > 0 ? y1 : 1 };
}

// Pixel coordinates of the points in a plot of width w and height h.
export function scaled(points, box, w, h) {
  const dx = box.x1 - box.x0 || 1;
  const dy = box.y1 - box.y0 || 1;
  return points.map((p) => [((p.x - box.x0) / dx) * w, h - ((p.y - box.y0) / dy) * h]);
}

const colours = ["#1f5fa8", "#b3470d", "#2b7a2b", "#7a2b7a"];

export function SeriesChart({ label, series, width = 640, height = 240, xText = String, yText = String }) {
  const left = 48, bottom = 24, top = 8, right = 8;
  const w = width - left - right, h = height - top - bottom;
  const box = extent(series);
  const yTicks = ticks(box.y0, box.y1, 4);
  const xTicks = ticks(box.x0, box.x1, 5);
  return html`<figure class="chart">
    <svg viewBox=${`0 0 ${width} ${height}`} role="img" aria-label=${label} preserveAspectRatio="xMidYMid meet">
      <g transform=${`translate(${left},${top})`}>
        ${yTicks.map((v) => {
          const y = h - ((v - box.y0) / (box.y1 - box.y0 || 1)) * h;
          return html`<g><line x1="0" x2=${w} y1=${y} y2=${y} class="grid" />
            <text x="-6" y=${y} text-anchor="end" dominant-baseline="middle">${yText(v)}</text></g>`;
        })}
        ${xTicks.map((v) => {
          const x = ((v - box.x0) / (box.x1 - box.x0 || 1)) * w;
          // A label at either end stays inside the plot.
          const anchor = x >= w - 1 ? "end" : x <= 1 ? "start" : "middle";
          return html`<text x=${x} y=${h + 16} text-anchor=${anchor}>${xText(v)}</text>`;
        })}
        ${series.map((s, i) => html`<polyline fill="none" stroke=${colours[i % colours.length]} stroke-width="2"
          points=${scaled(s.points, box, w, h).map((p) => p.join(",")).join(" ")} />`)}
      </g>
    </svg>
    <figcaption>${series.map((s, i) => html`<span class="legend"><span class="swatch" style=${{ background: colours[i % colours.length] }}></span>${s.label}</span>`)}</figcaption>
  </figure>`;
}
