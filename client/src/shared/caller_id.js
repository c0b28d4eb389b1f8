// The caller ID a user chooses (/rest/user/{a}/ani): the current one and,
// by the domain's policy, the numbers to choose from ("domain", "own":
// the answer's list) or a number to type ("ani": any, "nanpa": a North
// American one); the choice is posted as a JSON string, whose answer
// false means the policy refused it, said beside the field.  Under no
// policy the domain sets the number.  A tab of the settings editor, and
// the phone panel's choice.
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { useRead } from "../kit/read.js";
import { get, path, post } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.caller_id");

// The policies under which the user types the number.
const typed = new Set(["ani", "nanpa"]);

export default function CallerId({ domain, account }) {
  const url = path`/rest/user/${account + "@" + domain}/ani`;
  const read = useRead(() => get(url).then((a) => a ?? {}), [account]);
  const answer = read.data;
  if (!answer) return html`<p role="status">${read.problem || t("loading")}</p>`;
  const list = Array.isArray(answer.list) ? answer.list : null;
  const free = typed.has(answer.policy);
  const chosen = free ? answer.ani ?? "" : list?.find((c) => c.selected)?.number ?? list?.[0]?.number ?? "";
  const choose = async ({ number }) => {
    const done = await post(url, JSON.stringify(number.trim()), { type: "application/json" });
    read.reload();
    if (done !== true) throw new FieldProblem("number", t("refused"));
    return t("chosen");
  };
  const fields = free
    ? [{ name: "number", kind: "phone_number", accounts: [], label: t("choose"), required: true, inputmode: "tel",
      note: t("note_" + answer.policy) }]
    : [{ name: "number", kind: "choice", label: t("choose"),
      choices: (list ?? []).map((c) => ({ value: c.number, label: c.display || c.number, data: true })) }];
  return html`<div class="caller-id">
    <p>${answer.ani ? t("current", { number: answer.ani }) : t("none")}</p>
    ${free || list?.length ? html`<${Form} sends="all" groups=${[{ fields }]} stored=${{ number: chosen }} submitLabel=${t("use")}
        onSave=${choose} />`
      : html`<p>${t("no_choice")}</p>`}
  </div>`;
}
