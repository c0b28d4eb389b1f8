// An extension's app login code, on the extension editor's tab and the
// user's devices: "Show app login code" asks
// /rest/domain/{d}/account/{a}/login_cred?token=true for a new login
// token (a request with an effect, so only from the button, never before)
// and shows it as a QR code, in the text the welcome e-mail's code holds.
// A token serves once and only for the lifetime the system gives login
// tokens; each new one pushes out the oldest of the account's last four.
import { useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { appLoginText, QrCode } from "../kit/qr.js";
import { Outcome, useAction } from "../kit/read.js";
import { get, path, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.app_login");

export default function AppLogin({ domain, account }) {
  const [code, setCode] = useState("");
  const action = useAction();
  const show = () => action.run({ work: async () => {
    const answer = await get(path`/rest/domain/${domain}/account/${account}/login_cred` + query({ token: "true" }));
    if (!answer?.token) throw new Error(t("no_token"));
    setCode(appLoginText(answer));
  }, done: t("shown") });
  return html`<div class="app-login">
    <p>${t("about")}</p>
    <button type="button" class="primary" onClick=${show}>${t("show")}</button>
    <${Outcome} of=${action} />
    ${code && html`<${QrCode} text=${code} label=${t("code_label", { name: account })} />`}
  </div>`;
}
