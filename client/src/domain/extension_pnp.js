// The extension editor's plug-and-play window (/rest/user/{address}/pnp):
// "Open for plug-and-play N minutes", or close it.
import { useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { errorText, path, post } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.extension_pnp");

export default function Pnp({ domain, account, reload }) {
  const [minutes, setMinutes] = useState("10");
  const [message, setMessage] = useState("");
  const send = async (value) => {
    if (!/^\d{1,4}$/.test(value)) return setMessage(t("minutes_wrong"));
    try {
      await post(path`/rest/user/${account + "@" + domain}/pnp`, { minutes: value });
      setMessage(value === "0" ? t("closed") : t("opened", { n: value }));
    } catch (error) {
      setMessage(errorText(error));
    }
    reload();
  };
  return html`<div class="pnp">
    <div class="field"><label for="pnp-minutes">${t("minutes")}</label>
      <input id="pnp-minutes" inputmode="numeric" value=${minutes} onInput=${(e) => setMinutes(e.currentTarget.value.trim())} /></div>
    <div class="form-end">
      <button type="button" class="primary" onClick=${() => send(minutes)}>${t("open", { n: minutes })}</button>
      <button type="button" onClick=${() => send("0")}>${t("close")}</button>
      <p class="message" role="status">${message}</p>
    </div>
  </div>`;
}
