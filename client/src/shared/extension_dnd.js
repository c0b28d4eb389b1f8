// The extension editor's do-not-disturb state (/rest/user/{address}/dnd):
// on or off, with a reason and how long it lasts.
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { errorText, get, path, post } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.extension_dnd");

export default function Dnd({ domain, account }) {
  const url = path`/rest/user/${account + "@" + domain}/dnd`;
  const [state, setState] = useState(null);
  const [reason, setReason] = useState("");
  const [until, setUntil] = useState("eot");
  const [message, setMessage] = useState("");
  const read = () => get(url).then((s) => { setState(s ?? {}); setReason(s?.reason ?? ""); }, (e) => setMessage(errorText(e)));
  useEffect(() => { read(); }, [account]);
  const send = async (on) => {
    try {
      await post(url, on ? { state: true, reason, expires: until } : { state: false });
      setMessage(on ? t("now_on") : t("now_off"));
    } catch (error) {
      setMessage(errorText(error));
    }
    read();
  };
  if (!state) return html`<p role="status">${message || t("loading")}</p>`;
  return html`<div class="dnd">
    <p>${state.state ? t("is_on") : t("is_off")}${state.state && state.expires !== "" && state.expires !== undefined ? " " + t("seconds_left", { n: state.expires }) : ""}</p>
    <div class="field"><label for="dnd-reason">${t("reason")}</label>
      <input id="dnd-reason" value=${reason} onInput=${(e) => setReason(e.currentTarget.value)} /></div>
    <div class="field"><label for="dnd-until">${t("until")}</label>
      <select id="dnd-until" value=${until} onChange=${(e) => setUntil(e.currentTarget.value)}>
        <option value="eot">${t("eot")}</option><option value="eod">${t("eod")}</option>
        <option value="3600">${t("hour")}</option></select></div>
    <div class="form-end">
      <button type="button" class="primary" onClick=${() => send(true)}>${t("switch_on")}</button>
      <button type="button" onClick=${() => send(false)}>${t("switch_off")}</button>
      <p class="message" role="status">${message}</p>
    </div>
  </div>`;
}
