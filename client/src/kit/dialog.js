// The kit's dialogs: a modal `Dialog` (the browser's own <dialog>, shown
// modal, so the rest of the page is inert), and `confirmAction`, the
// confirmation every delete and every action with an effect outside the
// browser asks first.  The focus moves into the dialog when it opens
// (its first field or button, or the element marked `autofocus`) and back
// to where it was when it closes; Escape cancels.
//
//   if (await confirmAction({ title: t("delete_title", { n }), text: names, confirm: t("delete") })) ...
//
// The shell renders `DialogHost` once; it shows the pending confirmation.
import { signal } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";
import { html } from "./html.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.dialog");

export function Dialog({ title, open, onClose, children, className }) {
  const ref = useRef(null);
  const before = useRef(null);
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      before.current = document.activeElement;
      dialog.showModal();
      (dialog.querySelector("[autofocus]") ?? dialog.querySelector("input, select, textarea, button"))?.focus();
    } else if (!open && dialog.open) {
      dialog.close();
    }
    if (!open && before.current) {
      before.current.focus?.();
      before.current = null;
    }
  }, [open]);
  // A dialog taken away while open (its screen drops it on close) gives
  // the focus back all the same.
  useEffect(() => () => before.current?.focus?.(), []);
  const titleId = useRef(`dialog-${Math.random().toString(36).slice(2)}`).current;
  return html`<dialog ref=${ref} class=${className ?? "dialog"} aria-labelledby=${titleId}
      onCancel=${(e) => { e.preventDefault(); onClose?.(); }}>
    ${open && html`<h2 id=${titleId}>${title}</h2>${children}`}
  </dialog>`;
}

const pending = signal(null);

// Asks; true when the person confirmed.  `danger` marks a destructive
// action (the confirm button shows so).
export function confirmAction({ title, text, confirm, cancel, danger = true }) {
  return new Promise((resolve) => {
    pending.value?.resolve(false);
    pending.value = { title, text, confirm: confirm ?? t("confirm"), cancel: cancel ?? t("cancel"), danger, resolve };
  });
}

export function DialogHost() {
  const ask = pending.value;
  const answer = (yes) => {
    pending.value = null;
    ask?.resolve(yes);
  };
  return html`<${Dialog} open=${!!ask} title=${ask?.title} onClose=${() => answer(false)} className="dialog confirm">
    ${ask?.text && html`<p class="dialog-text">${ask.text}</p>`}
    <div class="dialog-buttons">
      <button type="button" autofocus onClick=${() => answer(false)}>${ask?.cancel}</button>
      <button type="button" class=${ask?.danger ? "danger" : "primary"} onClick=${() => answer(true)}>${ask?.confirm}</button>
    </div>
  <//>`;
}
