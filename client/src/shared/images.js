// The images of the domain (#/images, /rest/domain/{d}/image) or of the
// system (system/images.js, /rest/system/image): the logo and the
// pictures by category and resolution.  The image is shown from its own
// URL (the server falls back to the system's and the built-in one); a
// chosen file must be of an "image/" type and is previewed before it is
// stored; deleting asks first.
import { useEffect, useState } from "preact/hooks";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Outcome, useAction } from "../kit/read.js";
import { post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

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
  const [key, setKey] = useState({ category: "logo", resolution: "" });
  // What the form starts from again after a store: the key chosen.
  const [kept, setKept] = useState(key);
  const [version, setVersion] = useState(0);
  const [preview, setPreview] = useState("");
  const action = useAction();
  useEffect(() => () => preview && URL.revokeObjectURL(preview), [preview]);
  const named = t("category_" + key.category);
  const fields = [
    { name: "category", kind: "choice", label: t("category"), choices: categories.map((c) => ({ value: c, label: t("category_" + c) })) },
    { name: "resolution", kind: "text", label: t("resolution"), placeholder: "150x150",
      check: (v) => (imageProblem({ type: "image/" }, v.trim()) && "shared.images.resolution_wrong") },
    { name: "file", kind: "file", label: t("choose_file"), accept: "image/*", maxBytes: 2 * 1024 * 1024, required: true,
      missing: "shared.images.choose", check: ([file]) => { const p = imageProblem(file, key.resolution); return p && "shared.images." + p; } },
  ];
  const changed = (values, name) => {
    setKey({ category: values.category, resolution: values.resolution.trim() });
    if (name !== "file") return;
    const [file] = values.file;
    setPreview(file && !imageProblem(file, key.resolution) ? URL.createObjectURL(file) : "");
  };
  const store = async ({ category, resolution, file: [file] }) => {
    await post(base + query({ category, resolution: resolution.trim(), type: file.type }), file, { type: file.type });
    setPreview("");
    setVersion((v) => v + 1);
    setKept({ category, resolution: resolution.trim() });
    return t("stored", { category: t("category_" + category) });
  };
  const drop = () => action.run({ ask: { title: t("delete_title", { category: named }), confirm: t("delete") }, work: async () => {
    await remove(base + query(key));
    setVersion((v) => v + 1);
  }, done: t("deleted") });
  return html`<div class="images">
    <${Form} sends="all" resets groups=${[{ fields }]} submitLabel=${t("store")} onSave=${store} onValues=${changed}
      stored=${kept}
      end=${html`<button type="button" class="danger" onClick=${drop}>${t("delete_named", { category: named })}</button>`}>
      <figure class="image-now">
        <img src=${base + query({ ...key, v: version })} alt=${t("now_alt", { category: named })} class="shown-image" />
        <figcaption>${t("now")}</figcaption>
      </figure>
      ${preview && html`<figure class="image-preview"><img src=${preview} alt=${t("preview_alt")} class="shown-image" />
        <figcaption>${t("preview")}</figcaption></figure>`}
    <//>
    <${Outcome} of=${action} />
  </div>`;
}
