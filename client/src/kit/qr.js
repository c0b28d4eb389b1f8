// A QR code drawn as SVG from the module matrix of a small pinned encoder
// (uqr); the text goes in as data, nothing is parsed as markup.  The code
// carries its text as its accessible name only when the screen says so
// (a login token is not read out).
import { encode } from "uqr";
import { html } from "./html.js";

// The SVG path of the dark modules, one unit square each, with the quiet
// zone of `border` modules around the matrix.
export function modulePath(matrix, border = 4) {
  const parts = [];
  matrix.forEach((row, y) => row.forEach((dark, x) => dark && parts.push(`M${x + border} ${y + border}h1v1h-1z`)));
  return parts.join("");
}

// The text of an app's login code, as the welcome e-mail's code holds it:
// {"s": host, "t": token} for an address over HTTPS ("h" over plain
// HTTP), from the answer of login_cred?token=true ({ token, url }).
export function appLoginText({ token, url }) {
  const plain = String(url).startsWith("http://");
  const host = String(url).replace(/^https?:\/\//, "");
  return JSON.stringify({ [plain ? "h" : "s"]: host, t: token });
}

export function qrMatrix(text) {
  return encode(text, { ecc: "M", border: 0 }).data;
}

export function QrCode({ text, label, size = 240 }) {
  const matrix = qrMatrix(text);
  const extent = matrix.length + 8;
  return html`<svg class="qr" role="img" aria-label=${label} width=${size} height=${size}
      viewBox=${`0 0 ${extent} ${extent}`} shape-rendering="crispEdges">
    <rect width=${extent} height=${extent} fill="#fff" />
    <path d=${modulePath(matrix)} fill="#000" />
  </svg>`;
}
