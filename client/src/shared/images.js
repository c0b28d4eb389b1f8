// The images of the domain (#/images, /rest/domain/{d}/image) or of the
// system (system/images.js, /rest/system/image): the logo and the
// pictures by category and resolution.  The image is shown from its own
// URL (the server falls back to the system's and the built-in one); a
// chosen file must be of an "image/" type and is previewed before it is
// stored; deleting asks first.
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { errorText, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";

const t = textsOf("shared.images");
export const categories = ["logo", "picture"];

// What is wrong with the chosen file or key ("" when nothing).
export function imageProblem(file, resolution) {
  if (!file) return "choose";
  if (!String(file.type ?? "").startsWith("image/")) return "not_image";
  if (String(resolution ?? "").length > 64 || /[^0-9A-Za-z_x-]/.test(resolution ?? "")) return "resolution_wrong";
  return "";
}

export function Images({ base }) {
  const [category, setCategory] = useState("logo");
  const [resolution, setResolution] = useState("");
  const [version, setVersion] = useState(0);
  const [file, setFile] = useState(null);
  const [preview, setPreview] = useState("");
  const [message, setMessage] = useState(null);
  useEffect(() => () => preview && URL.revokeObjectURL(preview), [preview]);
  const key = { category, resolution };
  const choose = (chosen) => {
    const problem = imageProblem(chosen, resolution);
    if (problem) {
      setFile(null);
      setPreview("");
      return setMessage({ text: t(problem), error: true });
    }
    setMessage(null);
    setFile(chosen);
    setPreview(URL.createObjectURL(chosen));
  };
  const store = async () => {
    const problem = imageProblem(file, resolution);
    if (problem) return setMessage({ text: t(problem), error: true });
    try {
      await post(base + query({ ...key, type: file.type }), file, { type: file.type });
      setMessage({ text: t("stored", { category: t("category_" + category) }) });
      setFile(null);
      setPreview("");
      setVersion(version + 1);
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  const drop = async () => {
    if (!(await confirmAction({ title: t("delete_title", { category: t("category_" + category) }), confirm: t("delete") }))) return;
    try {
      await remove(base + query(key));
      setMessage({ text: t("deleted") });
      setVersion(version + 1);
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<div class="images">
    <div class="field"><label for="image-category">${t("category")}</label>
      <select id="image-category" value=${category} onChange=${(e) => setCategory(e.currentTarget.value)}>
        ${categories.map((c) => html`<option value=${c}>${t("category_" + c)}</option>`)}</select></div>
    <div class="field"><label for="image-resolution">${t("resolution")}</label>
      <input id="image-resolution" value=${resolution} placeholder="150x150" onInput=${(e) => setResolution(e.currentTarget.value.trim())} /></div>
    <figure class="image-now">
      <img src=${base + query({ ...key, v: version })} alt=${t("now_alt", { category: t("category_" + category) })} class="shown-image" />
      <figcaption>${t("now")}</figcaption>
    </figure>
    <${Upload} label=${t("choose_file")} accept="image/*" maxBytes=${2 * 1024 * 1024} onFile=${choose} />
    ${preview && html`<figure class="image-preview"><img src=${preview} alt=${t("preview_alt")} class="shown-image" />
      <figcaption>${t("preview")}</figcaption></figure>`}
    <div class="form-end">
      <button type="button" class="primary" disabled=${!file} onClick=${store}>${t("store")}</button>
      <button type="button" class="danger" onClick=${drop}>${t("delete_named", { category: t("category_" + category) })}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </div>`;
}
