// A call object's dial test, which rings phones, so it runs only from its
// button, after a dialog that names what will happen, and is never
// prefetched.  `mode` "call": the object calls the number typed, showing
// the caller number typed (/rest/ivrnode/{a}/dial/{number}?ani=...);
// "from": the object rings its members for a call from the number typed
// (/rest/hunt/{a}/dial/{number}).
import { useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { errorText, get, path, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.dial_check");

export function DialCheck({ url, mode = "call" }) {
  const [number, setNumber] = useState("");
  const [caller, setCaller] = useState("");
  const [message, setMessage] = useState(null);
  const calls = mode === "call";
  const run = async (event) => {
    event.preventDefault();
    const typed = number.trim();
    if (!typed) return setMessage({ text: t(calls ? "number_missing" : "from_missing"), error: true });
    const asked = !calls ? t("confirm_text_from", { number: typed })
      : caller.trim() ? t("confirm_text_caller", { number: typed, caller: caller.trim() }) : t("confirm_text", { number: typed });
    if (!(await confirmAction({ title: t("confirm_title"), text: asked, confirm: t("dial"), danger: false }))) return;
    try {
      await get(url + path`/${typed}` + (calls ? query({ ani: caller.trim() || undefined }) : ""));
      setMessage({ text: t(calls ? "started" : "started_from", { number: typed }) });
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<form class="form dial-test" onSubmit=${run} noValidate>
    <fieldset class="group"><legend>${t("title")}</legend>
      <div class="field"><label for="dial-test-number">${t(calls ? "number" : "from")}</label>
        <input id="dial-test-number" value=${number} inputmode="tel" onInput=${(e) => setNumber(e.currentTarget.value)} /></div>
      ${calls && html`<div class="field"><label for="dial-test-caller">${t("caller")}</label>
        <input id="dial-test-caller" value=${caller} inputmode="tel" onInput=${(e) => setCaller(e.currentTarget.value)} /></div>`}
    </fieldset>
    <div class="form-end"><button type="submit">${t("dial")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p></div>
  </form>`;
}
