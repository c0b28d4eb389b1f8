// The system's e-mail: its SMTP clients (/rest/system/testemail: server,
// state, address, port, mails waiting), a test mail with a subject and a
// text, and the performance mail, both to the addresses of the setting
// "email_list_performance".  The server answers "true" once the mail is
// queued; delivery is the client's (the list, read again after each send,
// shows its state).
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, post } from "../kit/server.js";
import { texts, textsOf } from "../kit/texts.js";

const t = textsOf("system.test_email");
const url = "/rest/system/testemail";

// A client's state in words; the server's word for one without a text.
export function stateText(state, dictionary = texts.value) {
  return dictionary["system.test_email.state_" + state] ?? state;
}

export default function TestEmail() {
  const clients = useRead(() => get(url), []);
  const readRecipients = () => get("/rest/system/config?name=email_list_performance").then((v) => v || "", () => "");
  const recipients = useRead(readRecipients, []).data ?? "";
  const action = useAction();
  const fields = [
    { name: "subject", kind: "text", label: t("subject"), required: true },
    { name: "body", kind: "text", label: t("body"), required: true },
  ];
  // The answer names the addresses the server sends to, read once the mail
  // is queued: the page's own read may not have come yet.
  const send = async (values) => {
    await post(url, { type: "text", ...values });
    clients.reload();
    return t("queued", { to: await readRecipients() });
  };
  const performance = () => action.run({
    work: () => post(url, { type: "performance" }).then(readRecipients), done: (to) => t("queued", { to }),
    after: clients.reload,
  });
  const columns = [
    { key: "name", label: t("server") }, { key: "state", label: t("state"), value: (r) => stateText(r.state) }, { key: "address", label: t("address") },
    { key: "port", label: t("port") }, { key: "pending", label: t("pending") },
  ];
  return html`<section data-screen="email-test"><h1>${t("title")}</h1>
    <p>${recipients ? t("recipients", { to: recipients }) : t("no_recipients")}</p>
    <${Form} sends="all" groups=${[{ legend: t("test_mail"), fields }]} onSave=${send} submitLabel=${t("send")} />
    <div class="form-end">
      <button type="button" onClick=${performance}>${t("performance")}</button>
      <${Outcome} of=${action} />
    </div>
    <h2>${t("clients")}</h2>
    <button type="button" onClick=${() => clients.reload()}>${t("refresh")}</button>
    <${Problem} text=${clients.problem} />
    ${clients.data && html`<${List} label=${t("clients")} rows=${clients.data} rowKey=${(r) => r.name} columns=${columns} />`}
  </section>`;
}
