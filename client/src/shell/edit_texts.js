// Edit texts: the super administrator, who alone changes the texts (they
// build every page, the sign-in too), switches the session's translation
// edit mode (/rest/system/langedit); while it is on, the frame offers the
// texts the current screen shows, each with a pencil that opens its
// editor: the English original (/rest/system/dict/en/client/{item}) beside
// the text in the page's language, saved with POST /rest/system/dict
// {"file","item","lang","content"} and shown at once.
import { useState } from "preact/hooks";
import { Dialog } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { useAction, useRead } from "../kit/read.js";
import { get, path, post } from "../kit/server.js";
import { language, session } from "../kit/state.js";
import { pageOf, text, texts, textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { useLanguage } from "./language.js";
import { refreshSession } from "./session.js";

const t = textsOf("shell.edit_texts");

export default function EditTexts() {
  const on = session.value?.edit === true;
  const action = useAction({ toasts: true });
  const toggle = () => action.run({ work: async () => {
    await post("/rest/system/langedit", { editmode: on ? "false" : "true" });
    await refreshSession();
  }, done: on ? t("off") : t("on") });
  return html`<section data-screen="texts">
    <h1>${t("title")}</h1>
    <p>${t("intro")}</p>
    <p><button type="button" class="primary" aria-pressed=${on ? "true" : "false"} onClick=${toggle}>
      ${on ? t("switch_off") : t("switch_on")}</button></p>
  </section>`;
}

function TextEditor({ item, onClose }) {
  const original = useRead(() => get(path`/rest/system/dict/en/${pageOf(item)}/${item}`).then((o) => (typeof o === "string" ? o : ""), () => ""),
    [item]).data;
  const save = async ({ content }) => {
    await post("/rest/system/dict", { file: pageOf(item), item, lang: language.value, content });
    await useLanguage(language.value);
    toast(t("saved"));
    onClose();
  };
  return html`<${Dialog} open=${true} title=${t("edit_title")} onClose=${onClose}>
    <p class="note">${item}</p>
    <p><strong>${t("original")}</strong> <span class="original">${original ?? t("loading")}</span></p>
    <${Form} sends="all" groups=${[{ fields: [{ name: "content", kind: "lines", rows: 3, label: t("translation") }] }]}
      stored=${{ content: texts.value[item] ?? "" }} submitLabel=${t("save")} onSave=${save} onCancel=${onClose} cancelLabel=${t("cancel")} />
  <//>`;
}

// The items whose text the element shows (its visible text nodes, each
// compared whole), sorted.
export function itemsShown(element, all) {
  const shown = new Set();
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode())
    if (!n.parentElement?.closest(".text-panel") && n.textContent.trim()) shown.add(n.textContent.trim());
  return Object.keys(all).filter((item) => shown.has(all[item].trim())).sort();
}

// The frame's panel while edit mode is on: the texts the screen shows,
// each with its pencil.
export function TextPanel() {
  const [items, setItems] = useState([]);
  const [editing, setEditing] = useState(null);
  if (session.value?.edit !== true) return null;
  return html`<aside class="text-panel" aria-label=${t("panel")}>
    <h2>${t("panel")}</h2>
    <button type="button" onClick=${() => setItems(itemsShown(document.body, texts.value))}>${t("list")}</button>
    <ul>${items.map((item) => html`<li key=${item}>
      <button type="button" class="pencil" aria-label=${t("edit_item", { text: text(item) })} title=${item}
        onClick=${() => setEditing(item)}>✎</button> <span>${text(item)}</span> <span class="note">${item}</span></li>`)}</ul>
    ${editing && html`<${TextEditor} item=${editing} onClose=${() => setEditing(null)} />`}
  </aside>`;
}
