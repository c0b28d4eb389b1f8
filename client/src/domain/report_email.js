// An agent group's report e-mail (/rest/acd/{a}/email/{recipients}/{days}):
// the group's call records of the last days mailed to the recipients.  It
// sends mail, so it runs only from its button, after a dialog that names
// the recipients.
import { isEmailAddress } from "../kit/addresses.js";
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { get, path } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.report_email");
const start = { days: "1" };

// The recipients typed, separated by blanks, commas or semicolons: the
// list the resource takes (comma-separated), or "" with a wrong address.
export function recipientList(text) {
  const words = String(text ?? "").split(/[\s,;]+/).filter(Boolean);
  return words.length && words.every(isEmailAddress) ? words.join(",") : "";
}

export function ReportEmail({ url }) {
  const fields = [
    { name: "recipients", kind: "text", label: t("recipients"), required: true,
      check: (v) => (recipientList(v) ? "" : "domain.report_email.bad_recipients") },
    { name: "days", kind: "number", label: t("days"), min: 1, max: 3660, required: true },
  ];
  const send = async (changes) => {
    const all = { ...start, ...changes };
    const recipients = recipientList(all.recipients);
    if (!(await confirmAction({ title: t("confirm_title"), text: t("confirm_text", { recipients, n: all.days }),
      confirm: t("send"), danger: false }))) return t("not_sent");
    await get(url + path`/${recipients}/${all.days}`);
    return t("sent", { recipients });
  };
  return html`<section class="report-email"><h2>${t("title")}</h2>
    <${Form} groups=${[{ legend: t("title"), fields }]} stored=${start} submitLabel=${t("send")} onSave=${send} /></section>`;
}
