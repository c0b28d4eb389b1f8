// The caller ID a user chooses (/rest/user/{a}/ani): the current one and,
// where the domain's policy offers a list ("domain", "own"), the numbers
// to choose from; the choice is posted as a JSON string, whose answer
// false means the policy refused it.  A tab of the settings editor.
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { useRead } from "../kit/read.js";
import { get, path, post } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.caller_id");

export default function CallerId({ domain, account }) {
  const url = path`/rest/user/${account + "@" + domain}/ani`;
  const read = useRead(() => get(url).then((a) => a ?? {}), [account]);
  const answer = read.data;
  if (!answer) return html`<p role="status">${read.problem || t("loading")}</p>`;
  const list = Array.isArray(answer.list) ? answer.list : null;
  const chosen = list?.find((c) => c.selected)?.number ?? list?.[0]?.number ?? "";
  const choose = async ({ number }) => {
    const done = await post(url, JSON.stringify(number), { type: "application/json" });
    read.reload();
    if (done !== true) throw new Error(t("refused"));
    return t("chosen");
  };
  const fields = [{ name: "number", kind: "choice", label: t("choose"),
    choices: (list ?? []).map((c) => ({ value: c.number, label: c.display || c.number, data: true })) }];
  return html`<div class="caller-id">
    <p>${answer.ani ? t("current", { number: answer.ani }) : t("none")}</p>
    ${list && list.length ? html`<${Form} sends="all" groups=${[{ fields }]} stored=${{ number: chosen }} submitLabel=${t("use")}
        onSave=${choose} />`
      : html`<p>${t("no_choice")}</p>`}
  </div>`;
}
