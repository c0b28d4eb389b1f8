// The domain's SMS numbers (#/sms-numbers): the shared list
// (shared/sms_numbers.js) on /rest/domain/{d}/sms.
import { html } from "../kit/html.js";
import { path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { SmsNumbers } from "../shared/sms_numbers.js";

const t = textsOf("domain.sms_numbers");

export default function DomainSmsNumbers() {
  return html`<section class="sms-numbers" data-screen="sms-numbers"><h1>${t("title")}</h1>
    <${SmsNumbers} url=${path`/rest/domain/${domain.value}/sms`} /></section>`;
}
