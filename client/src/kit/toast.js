// Short notes that an action finished or failed, shown for a few seconds
// in one live region (read out by screen readers); `toast(text)` or
// `toast(text, "error")`.  A note belongs to the round of messages it was
// made in (kit/messages.js) and goes when the next action starts or the
// screen changes.  The shell renders `ToastHost` once.
import { signal } from "@preact/signals";
import { html } from "./html.js";
import { round } from "./messages.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.toast");
export const toasts = signal([]);
export const shownMs = 6000;
let next = 0;

export function toast(text, kind = "info", timers = globalThis, of = round.value) {
  const id = ++next;
  toasts.value = [...toasts.value, { id, text, kind, round: of }];
  timers.setTimeout(() => dismiss(id), kind === "error" ? shownMs * 2 : shownMs);
  return id;
}

export function dismiss(id) {
  toasts.value = toasts.value.filter((n) => n.id !== id);
}

// The notes of the current round.
export function shownToasts() {
  return toasts.value.filter((n) => n.round === round.value);
}

export function ToastHost() {
  return html`<div class="toasts" role="status" aria-live="polite">
    ${shownToasts().map((n) => html`<div key=${n.id} class=${"toast " + n.kind}>
      <span>${n.text}</span>
      <button type="button" class="close" aria-label=${t("dismiss")} onClick=${() => dismiss(n.id)}>×</button>
    </div>`)}
  </div>`;
}
