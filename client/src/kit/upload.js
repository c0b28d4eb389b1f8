// A file field: a labelled file input that hands the chosen file to the
// screen (`onFile(file)`, a File) and names it; a file larger than
// `maxBytes` is refused here with its message, before anything is sent.
import { useRef, useState } from "preact/hooks";
import { html } from "./html.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.upload");
let uploadCount = 0;

// The text key of what is wrong with the file, "" when nothing is.
export function fileProblem(file, maxBytes) {
  if (!file) return "kit.upload.none";
  if (maxBytes !== undefined && file.size > maxBytes) return "kit.upload.too_large";
  return "";
}

export function Upload({ label, accept, maxBytes, onFile, disabled }) {
  const id = useRef(`upload-${++uploadCount}`).current;
  const [problem, setProblem] = useState("");
  const chosen = (e) => {
    const file = e.currentTarget.files?.[0];
    const found = fileProblem(file, maxBytes);
    setProblem(found);
    if (!found) onFile(file);
  };
  return html`<div class="field upload">
    <label for=${id}>${label}</label>
    <input id=${id} type="file" accept=${accept} disabled=${disabled} onChange=${chosen}
      aria-describedby=${problem ? id + "-problem" : undefined} />
    ${problem && html`<span id=${id + "-problem"} class="problem" role="alert">
      ${t(problem.slice("kit.upload.".length), { max: Math.round((maxBytes ?? 0) / 1024) })}</span>`}
  </div>`;
}
