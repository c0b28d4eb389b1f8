// A call object's dial test, which rings phones, so it runs only from its
// button, after a dialog that names what will happen, and is never
// prefetched.  `mode` "call": the object calls the number typed, showing
// the caller number typed (/rest/ivrnode/{a}/dial/{number}?ani=...);
// "from": the object rings its members for a call from the number typed
// (/rest/hunt/{a}/dial/{number}).
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { get, path, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.dial_check");

export function DialCheck({ url, mode = "call" }) {
  const calls = mode === "call";
  // The number field's text key, also of its text when left empty.
  const which = calls ? "number" : "from";
  const fields = [
    { name: "number", kind: "text", label: t(which), inputmode: "tel", required: true,
      missing: `domain.dial_check.${which}_missing` },
    ...(calls ? [{ name: "caller", kind: "text", label: t("caller"), inputmode: "tel" }] : []),
  ];
  const run = async (values) => {
    const typed = values.number.trim();
    const caller = (values.caller ?? "").trim();
    const asked = !calls ? t("confirm_text_from", { number: typed })
      : caller ? t("confirm_text_caller", { number: typed, caller }) : t("confirm_text", { number: typed });
    if (!(await confirmAction({ title: t("confirm_title"), text: asked, confirm: t("dial"), danger: false }))) return false;
    await get(url + path`/${typed}` + (calls ? query({ ani: caller || undefined }) : ""));
    return t(calls ? "started" : "started_from", { number: typed });
  };
  return html`<${Form} sends="all" className="form dial-test" groups=${[{ legend: t("title"), fields }]} submitLabel=${t("dial")}
    submitClass="" onSave=${run} />`;
}
