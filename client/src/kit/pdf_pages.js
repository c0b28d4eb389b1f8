// The pages of a PDF drawn in the page, by the PDF library (pdfjs-dist),
// which is loaded only when a screen draws one; its worker comes from the
// archive's "libraries/", and it runs with eval off and without
// WebAssembly (the Content-Security-Policy allows neither): the images of
// a received fax (CCITT fax coding) are decoded by the worker's own script
// decoder.
//
//   html`<${PdfPages} data=${bytes} label=${t("fax_of", { who })} />`
import { useEffect, useRef, useState } from "preact/hooks";
import { html } from "./html.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.pdf_pages");
const workerSrc = "/libraries/pdf-worker.js";
// The drawing's width in dots of a page's width (a fax page's 1728 dots
// at half size).
export const drawnWidth = 864;


async function library() {
  const pdf = await import("pdfjs-dist");
  pdf.GlobalWorkerOptions.workerSrc = workerSrc;
  return pdf;
}

// The canvas of a page `points` wide and high drawn `width` dots wide,
// its height times `stretch`: { scale, width, height }.
export function canvasSize(pointsWide, pointsHigh, width, stretch = 1) {
  const scale = pointsWide > 0 ? width / pointsWide : 1;
  return { scale, width, height: Math.max(1, Math.ceil(pointsHigh * scale * stretch)) };
}

// Each page of the PDF drawn on a canvas `width` dots wide, its height
// times `stretch` (a fax's rows are closer than its dots), on white.
export async function drawnPages(data, width = drawnWidth, stretch = 1, doc = globalThis.document) {
  const pdf = await library();
  const file = await pdf.getDocument({ data: new Uint8Array(data), isEvalSupported: false, useWasm: false }).promise;
  const canvases = [];
  for (let n = 1; n <= file.numPages; n++) {
    const page = await file.getPage(n);
    const points = page.getViewport({ scale: 1 });
    const size = canvasSize(points.width, points.height, width, stretch);
    const viewport = page.getViewport({ scale: size.scale });
    const canvas = doc.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d");
    context.fillStyle = "#fff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.setTransform(1, 0, 0, stretch, 0, 0);
    await page.render({ canvas, canvasContext: context, viewport }).promise;
    canvases.push(canvas);
  }
  return canvases;
}

export function PdfPages({ data, label }) {
  const box = useRef(null);
  const [problem, setProblem] = useState("");
  const [count, setCount] = useState(0);
  useEffect(() => {
    let live = true;
    const holder = box.current;
    holder.replaceChildren();
    drawnPages(data).then((canvases) => {
      if (!live) return;
      canvases.forEach((canvas, i) => {
        canvas.setAttribute("role", "img");
        canvas.setAttribute("aria-label", t("page_n", { n: i + 1 }));
        holder.append(canvas);
      });
      setCount(canvases.length);
    }, () => live && setProblem(t("unreadable")));
    return () => { live = false; };
  }, [data]);
  return html`<figure class="pdf-pages" aria-label=${label}>
    <div class="pdf-page-box" ref=${box}></div>
    <figcaption>${problem || (count ? t("pages", { n: count }) : t("drawing"))}</figcaption>
  </figure>`;
}
