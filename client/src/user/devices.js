// The user's devices (#/devices): the extension editor's Phones tab
// (shared/extension_phones.js) on the signed-in account's own resources.
import { html } from "../kit/html.js";
import { account, domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import ExtensionPhones from "../shared/extension_phones.js";

const t = textsOf("user.devices");

export default function Devices() {
  return html`<section data-screen="devices"><h1>${t("title")}</h1>
    <${ExtensionPhones} domain=${domain.value} account=${account.value} /></section>`;
}
