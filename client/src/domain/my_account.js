// A domain administrator's own account (/rest/domain/{d}/admin): the
// contact data (e-mail, phone, the addresses it may sign in from) and a
// new password typed twice, checked by the server's strength rules first.
// The answer "ok" says the administrator was changed, "" that the server
// refused the password; the record is read back after a save.  A system
// administrator working in the domain has no such record, so the entry
// shows on the domain administrators' page only.
import { loadDescriptors } from "../kit/descriptors.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Problem, useRead } from "../kit/read.js";
import { get, path, post } from "../kit/server.js";
import { domain, visibility } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { adminFields, adminMembers, notSavedText } from "../shared/admin_form.js";

const t = textsOf("domain.my_account");

export default function MyAccount() {
  const url = path`/rest/domain/${domain.value}/admin`;
  const admin = useRead(() => get(url).then((answer) => answer.admin ?? {}), [url]);
  const described = useRead(() => loadDescriptors().then((d) => d.tables.admins), []);
  const own = admin.data;
  const columns = described.data;
  const problem = admin.problem || described.problem;
  const read = async () => (await admin.reload()) ?? {};
  const save = async (changes) => {
    const sent = adminMembers(own, changes);
    const answer = await post(url, { admin: sent });
    const text = notSavedText(sent, await read());
    // A new password the server kept nothing of was too weak: said on it.
    if (sent.password && answer !== "ok") throw new FieldProblem("password", t("weak"));
    if (answer !== "ok" || text) throw new Error(text || t("not_saved"));
    return t("saved");
  };
  const policy = visibility.value?.password_policy;
  return html`<section data-screen="my-account"><h1>${t("title")}</h1>
    <${Problem} text=${problem} />
    ${own && columns && (own.name
      ? html`<p>${t("signed_in_as", { name: own.name, domain: domain.value })}</p>
        <${Form} groups=${[{ legend: t("contact"), fields: adminFields(columns, { isNew: false, policy }) }]}
          stored=${own} onSave=${save} />`
      : html`<p>${t("no_record")}</p>`)}
  </section>`;
}
