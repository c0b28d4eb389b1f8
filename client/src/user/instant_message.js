// The instant message to phones (/rest/user/{a}/im): the extensions
// (blank-separated numbers or patterns) and a text, or one of the
// domain's predefined messages (?type=messages); the answer is the number
// of phones that got it.
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { errorText, get, path, post, query } from "../kit/server.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { templateTexts } from "./chat_messages.js";

const t = textsOf("user.instant_message");

export default function InstantMessage() {
  const url = path`/rest/user/${ownAddress.value}/im`;
  const [to, setTo] = useState("");
  const [text, setText] = useState("");
  const [predefined, setPredefined] = useState([]);
  const [message, setMessage] = useState(null);
  useEffect(() => {
    get(url + query({ type: "messages" })).then((a) => setPredefined(templateTexts({ messages: Array.isArray(a) ? a : a?.messages })), () => {});
  }, [url]);
  const send = async (e) => {
    e.preventDefault();
    const destination = to.split(/[\s,;]+/).filter(Boolean);
    if (!destination.length || !text.trim()) return setMessage({ text: t("fill_in"), error: true });
    try {
      const n = Number(await post(url, { destination, message: text })) || 0;
      setMessage(n ? { text: t("sent", { n }) } : { text: t("nobody"), error: true });
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<form class="form instant-message" onSubmit=${send}>
    <fieldset class="group"><legend>${t("legend")}</legend>
      <div class="field"><label for="im-to">${t("to")}</label>
        <input id="im-to" value=${to} onInput=${(e) => setTo(e.currentTarget.value)} /></div>
      ${predefined.length > 0 && html`<div class="field"><label for="im-predefined">${t("predefined")}</label>
        <select id="im-predefined" value="" onChange=${(e) => e.currentTarget.value && setText(e.currentTarget.value)}>
          <option value="">${t("choose")}</option>${predefined.map((x) => html`<option value=${x}>${x}</option>`)}</select></div>`}
      <div class="field"><label for="im-text">${t("text")}</label>
        <input id="im-text" value=${text} onInput=${(e) => setText(e.currentTarget.value)} /></div>
    </fieldset>
    <div class="form-end"><button type="submit">${t("send")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p></div>
  </form>`;
}
