// Fax pages as the server sends them: 1728 dots a row (fine resolution,
// 204 by 196 dots an inch), one bit a dot, the most significant bit
// first, 1 for black, 216 bytes a row.  A picture is scaled to the page's
// width, its rows in proportion, and cut at `mostRows` (a long page); a
// PDF gives a page for each of its own.
import { drawnPages } from "../kit/pdf_pages.js";

export const dots = 1728;
export const rowBytes = dots / 8;
export const mostRows = 2400;

// The rows of a picture of `width` by `height` at the page's width.
export function rowsFor(width, height) {
  if (!(width > 0 && height > 0)) return 0;
  return Math.max(1, Math.min(mostRows, Math.round((height * dots) / width * (196 / 204))));
}

// The page's bytes of RGBA pixels `dots` wide: a dot is black when its
// light (alpha over white) is below half.
export function packPage(rgba, rows) {
  const page = new Uint8Array(rowBytes * rows);
  for (let row = 0; row < rows; row++)
    for (let x = 0; x < dots; x++) {
      const at = (row * dots + x) * 4;
      const alpha = rgba[at + 3] / 255;
      const light = (0.299 * rgba[at] + 0.587 * rgba[at + 1] + 0.114 * rgba[at + 2]) * alpha + 255 * (1 - alpha);
      if (light < 128) page[row * rowBytes + (x >> 3)] |= 0x80 >> (x & 7);
    }
  return page;
}

// The RGBA pixels of a packed page (black and white), to preview it.
export function unpackPage(page, rows) {
  const rgba = new Uint8ClampedArray(dots * rows * 4);
  for (let i = 0; i < dots * rows; i++) {
    const black = (page[i >> 3] & (0x80 >> (i & 7))) !== 0;
    rgba.fill(black ? 0 : 255, i * 4, i * 4 + 3);
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

// A canvas `dots` wide as a page (its rows cut at `mostRows`).
export function pageOfCanvas(canvas) {
  const rows = Math.min(mostRows, canvas.height);
  return { rows, bytes: packPage(canvas.getContext("2d").getImageData(0, 0, dots, rows).data, rows) };
}

// The pages of a chosen PDF, each drawn at the page's width with the
// rows of fine resolution (kit/pdf_pages.js).
export async function pagesOfPdf(file) {
  const canvases = await drawnPages(await file.arrayBuffer(), dots, 196 / 204);
  return canvases.map(pageOfCanvas);
}

// A chosen picture file as a page: { rows, bytes }, drawn on a canvas.
export async function pageOfPicture(file, doc = globalThis.document) {
  const picture = await createImageBitmap(file);
  const rows = rowsFor(picture.width, picture.height);
  const canvas = doc.createElement("canvas");
  canvas.width = dots;
  canvas.height = rows;
  const context = canvas.getContext("2d");
  context.fillStyle = "#fff";
  context.fillRect(0, 0, dots, rows);
  context.drawImage(picture, 0, 0, dots, Math.round((picture.height * dots) / picture.width * (196 / 204)));
  return { rows, bytes: packPage(context.getImageData(0, 0, dots, rows).data, rows) };
}
