// The pages of a PDF drawn in the page, by the PDF library (pdfjs-dist),
// which is loaded only when a screen draws one; its worker comes from the
// archive's "libraries/", and it runs with eval off.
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

// The scale that draws a page `width` points wide `drawnWidth` dots wide.
export function scaleFor(width) {
  return width > 0 ? drawnWidth / width : 1;
}

async function library() {
  const pdf = await import("pdfjs-dist");
  pdf.GlobalWorkerOptions.workerSrc = workerSrc;
  return pdf;
}

export function PdfPages({ data, label }) {
  const box = useRef(null);
  const [problem, setProblem] = useState("");
  const [count, setCount] = useState(0);
  useEffect(() => {
    let live = true;
    const holder = box.current;
    holder.replaceChildren();
    (async () => {
      const pdf = await library();
      const doc = await pdf.getDocument({ data: new Uint8Array(data), isEvalSupported: false }).promise;
      for (let n = 1; n <= doc.numPages && live; n++) {
        const page = await doc.getPage(n);
        const viewport = page.getViewport({ scale: scaleFor(page.getViewport({ scale: 1 }).width) });
        const canvas = document.createElement("canvas");
        canvas.width = Math.ceil(viewport.width);
        canvas.height = Math.ceil(viewport.height);
        canvas.setAttribute("role", "img");
        canvas.setAttribute("aria-label", t("page_n", { n }));
        holder.append(canvas);
        await page.render({ canvas, canvasContext: canvas.getContext("2d"), viewport }).promise;
      }
      if (live) setCount(doc.numPages);
    })().catch(() => live && setProblem(t("unreadable")));
    return () => { live = false; };
  }, [data]);
  return html`<figure class="pdf-pages" aria-label=${label}>
    <div class="pdf-page-box" ref=${box}></div>
    <figcaption>${problem || (count ? t("pages", { n: count }) : t("drawing"))}</figcaption>
  </figure>`;
}
