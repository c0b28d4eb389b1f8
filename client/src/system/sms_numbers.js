// Every domain's SMS numbers (#/system-sms-numbers): the shared list
// (shared/sms_numbers.js) on /rest/system/sms, with each number's domain.
import { html } from "../kit/html.js";
import { textsOf } from "../kit/texts.js";
import { SmsNumbers } from "../shared/sms_numbers.js";

const t = textsOf("system.sms_numbers");

export default function SystemSmsNumbers() {
  return html`<section class="sms-numbers" data-screen="system-sms-numbers"><h1>${t("title")}</h1>
    <${SmsNumbers} url="/rest/system/sms" withDomain /></section>`;
}
