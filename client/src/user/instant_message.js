// The instant message to phones (/rest/user/{a}/im): the extensions
// (blank-separated numbers or patterns) and a text, or one of the
// domain's predefined messages (?type=messages); the answer is the number
// of phones that got it.
import { textChoice } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { useRead } from "../kit/read.js";
import { get, path, post, query } from "../kit/server.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { templateTexts } from "./chat_messages.js";

const t = textsOf("user.instant_message");

export default function InstantMessage() {
  const url = path`/rest/user/${ownAddress.value}/im`;
  const predefined = useRead(() => get(url + query({ type: "messages" }))
    .then((a) => templateTexts({ messages: Array.isArray(a) ? a : a?.messages }), () => []), [url]).data ?? [];
  const fields = [
    { name: "to", kind: "text", label: t("to"), required: true, missing: "user.instant_message.fill_in" },
    ...(predefined.length ? [textChoice("predefined", t("predefined"), t("choose"), predefined, "text")] : []),
    { name: "text", kind: "text", label: t("text"), required: true, missing: "user.instant_message.fill_in" },
  ];
  const send = async (values) => {
    const destination = values.to.split(/[\s,;]+/).filter(Boolean);
    const n = Number(await post(url, { destination, message: values.text })) || 0;
    if (!n) throw new Error(t("nobody"));
    return t("sent", { n });
  };
  return html`<${Form} sends="all" className="form instant-message" groups=${[{ legend: t("legend"), fields }]} submitLabel=${t("send")}
    submitClass="" onSave=${send} />`;
}
