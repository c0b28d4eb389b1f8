// The user's devices (#/devices): the extension editor's Phones tab
// (shared/extension_phones.js) on the signed-in account's own resources,
// and the app's login code (shared/app_login.js).
import { html } from "../kit/html.js";
import { account, domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import AppLogin from "../shared/app_login.js";
import ExtensionPhones from "../shared/extension_phones.js";

const t = textsOf("user.devices");

export default function Devices() {
  return html`<section data-screen="devices"><h1>${t("title")}</h1>
    <${ExtensionPhones} domain=${domain.value} account=${account.value} />
    <h2>${t("app")}</h2>
    <${AppLogin} domain=${domain.value} account=${account.value} /></section>`;
}
