// A call object's dial test (/rest/ivrnode/{a}/dial/{number}?ani=...):
// it rings a phone, so it runs only from its button, after a dialog that
// names the number and the caller number shown, and is never prefetched.
import { useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { errorText, get, path, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.dial_test");

export function DialTest({ url }) {
  const [number, setNumber] = useState("");
  const [caller, setCaller] = useState("");
  const [message, setMessage] = useState(null);
  const run = async (event) => {
    event.preventDefault();
    if (!number.trim()) return setMessage({ text: t("number_missing"), error: true });
    const asked = caller.trim() ? t("confirm_text_caller", { number, caller }) : t("confirm_text", { number });
    if (!(await confirmAction({ title: t("confirm_title"), text: asked, confirm: t("dial"), danger: false }))) return;
    try {
      await get(url + path`/${number.trim()}` + query({ ani: caller.trim() || undefined }));
      setMessage({ text: t("started", { number }) });
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<form class="form dial-test" onSubmit=${run} noValidate>
    <fieldset class="group"><legend>${t("title")}</legend>
      <div class="field"><label for="dial-test-number">${t("number")}</label>
        <input id="dial-test-number" value=${number} inputmode="tel" onInput=${(e) => setNumber(e.currentTarget.value)} /></div>
      <div class="field"><label for="dial-test-caller">${t("caller")}</label>
        <input id="dial-test-caller" value=${caller} inputmode="tel" onInput=${(e) => setCaller(e.currentTarget.value)} /></div>
    </fieldset>
    <div class="form-end"><button type="submit">${t("dial")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p></div>
  </form>`;
}
