// The extension editor's plug-and-play window (/rest/user/{address}/pnp):
// "Open for plug-and-play N minutes", or close it.
import { useState } from "preact/hooks";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { path, post } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.extension_pnp");

export default function Pnp({ domain, account, reload }) {
  const [minutes, setMinutes] = useState("10");
  const send = (close) => async ({ minutes }) => {
    const value = close ? "0" : minutes.trim();
    try {
      await post(path`/rest/user/${account + "@" + domain}/pnp`, { minutes: value });
    } finally {
      reload();
    }
    return value === "0" ? t("closed") : t("opened", { n: value });
  };
  const fields = [{ name: "minutes", kind: "text", label: t("minutes"), inputmode: "numeric", default: "10",
    check: (v) => (/^\d{1,4}$/.test(v.trim()) ? "" : "domain.extension_pnp.minutes_wrong") }];
  return html`<${Form} sends="all" className="form pnp" groups=${[{ fields }]} submitLabel=${t("open", { n: minutes })}
    onSave=${send(false)} onValues=${(v) => setMinutes(v.minutes.trim())} more=${[{ label: t("close"), run: send(true) }]} />`;
}
