// The extension editor's do-not-disturb state (/rest/user/{address}/dnd):
// on or off, with a reason and how long it lasts.
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { useRead } from "../kit/read.js";
import { get, path, post } from "../kit/server.js";
import { elapsedText } from "../kit/spans.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.extension_dnd");

export default function Dnd({ domain, account }) {
  const url = path`/rest/user/${account + "@" + domain}/dnd`;
  const read = useRead(() => get(url).then((s) => s ?? {}), [account]);
  const state = read.data;
  if (!state) return html`<p role="status">${read.problem || t("loading")}</p>`;
  const send = (on) => async ({ reason, until }) => {
    try {
      await post(url, on ? { state: true, reason, expires: until } : { state: false });
    } finally {
      read.reload();
    }
    return on ? t("now_on") : t("now_off");
  };
  const fields = [
    { name: "reason", kind: "text", label: t("reason") },
    { name: "until", kind: "choice", label: t("until"), default: "eot",
      choices: [{ value: "eot", label: t("eot") }, { value: "eod", label: t("eod") }, { value: "3600", label: t("hour") }] },
  ];
  return html`<div class="dnd">
    <p>${state.state ? t("is_on") : t("is_off")}${state.state && state.expires !== "" && state.expires !== undefined ? " " + t("time_left", { time: elapsedText(state.expires) }) : ""}</p>
    <${Form} sends="all" groups=${[{ fields }]} stored=${{ reason: state.reason ?? "" }} submitLabel=${t("switch_on")} onSave=${send(true)}
      more=${[{ label: t("switch_off"), run: send(false) }]} />
  </div>`;
}
