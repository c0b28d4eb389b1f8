// The caller ID a user chooses (/rest/user/{a}/ani): the current one and,
// where the domain's policy offers a list ("domain", "own"), the numbers
// to choose from; the choice is posted as a JSON string, whose answer
// false means the policy refused it.  A tab of the settings editor.
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { errorText, get, path, post } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.caller_id");

export default function CallerId({ domain, account }) {
  const url = path`/rest/user/${account + "@" + domain}/ani`;
  const [answer, setAnswer] = useState(null);
  const [chosen, setChosen] = useState("");
  const [message, setMessage] = useState("");
  const read = () => get(url).then((a) => {
    setAnswer(a ?? {});
    setChosen((a?.list ?? []).find((c) => c.selected)?.number ?? a?.list?.[0]?.number ?? "");
  }, (e) => setMessage(errorText(e)));
  useEffect(() => { read(); }, [account]);
  const choose = async () => {
    try {
      const done = await post(url, JSON.stringify(chosen), { type: "application/json" });
      setMessage(done === true ? t("chosen") : t("refused"));
    } catch (error) {
      setMessage(errorText(error));
    }
    read();
  };
  if (!answer) return html`<p role="status">${message || t("loading")}</p>`;
  const list = Array.isArray(answer.list) ? answer.list : null;
  return html`<div class="caller-id">
    <p>${answer.ani ? t("current", { number: answer.ani }) : t("none")}</p>
    ${list && list.length ? html`<div class="field"><label for="caller-id-choice">${t("choose")}</label>
        <select id="caller-id-choice" value=${chosen} onChange=${(e) => setChosen(e.currentTarget.value)}>
          ${list.map((c) => html`<option value=${c.number}>${c.display || c.number}</option>`)}</select></div>
      <div class="form-end"><button type="button" class="primary" onClick=${choose}>${t("use")}</button>
        <p class="message" role="status">${message}</p></div>`
      : html`<p>${t("no_choice")}</p>`}
  </div>`;
}
