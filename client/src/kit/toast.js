// Short notes that an action finished or failed, shown for a few seconds
// in one live region (read out by screen readers); `toast(text)` or
// `toast(text, "error")`.  The shell renders `ToastHost` once.
import { signal } from "@preact/signals";
import { html } from "./html.js";
import { errorText } from "./server.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.toast");
export const toasts = signal([]);
export const shownMs = 6000;
let next = 0;

export function toast(text, kind = "info", timers = globalThis) {
  const id = ++next;
  toasts.value = [...toasts.value, { id, text, kind }];
  timers.setTimeout(() => dismiss(id), kind === "error" ? shownMs * 2 : shownMs);
  return id;
}

// Runs an action and toasts its outcome: `done` when it succeeds, the
// failure's text (kit/server.js errorText) as an error when it throws.
// Never throws; answers whether it succeeded, so the screen reads again
// after either or only after success.
export async function toastOutcome(work, done, timers = globalThis) {
  try {
    await work();
  } catch (error) {
    toast(errorText(error), "error", timers);
    return false;
  }
  toast(done, "info", timers);
  return true;
}

export function dismiss(id) {
  toasts.value = toasts.value.filter((n) => n.id !== id);
}

export function ToastHost() {
  return html`<div class="toasts" role="status" aria-live="polite">
    ${toasts.value.map((n) => html`<div key=${n.id} class=${"toast " + n.kind}>
      <span>${n.text}</span>
      <button type="button" class="close" aria-label=${t("dismiss")} onClick=${() => dismiss(n.id)}>×</button>
    </div>`)}
  </div>`;
}
