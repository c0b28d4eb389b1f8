// The system's maintenance buttons, which only the classic forms of
// reg_classic.htm offer: "Reboot the host" (restart), "Download
// configuration" (the session download "pbx.tar"), "Restore
// configuration" (savetar, the archive as the multipart field "tar"; the
// system restarts inside the process, so every session ends and the screen
// says to sign in again; both shown to the super administrator only, who
// alone may read and replace the whole configuration), "Memory dump"
// (dump), "Quick dump" (quickdump, its dump/quickinfo_N.txt seen in the
// file editor) and "Midnight duties" (midnight_event).  Each asks first;
// the page's answer says nothing, so the screen says what was asked for.
import { useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Outcome, useAction } from "../kit/read.js";
import { postForm, postFormData } from "../kit/server.js";
import { session } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { rolesOf } from "../shell/kinds.js";

const t = textsOf("system.maintenance");
const page = "reg_classic.htm";

// The buttons: the classic form's field, the texts' key.
export const actions = [
  { field: "restart", key: "reboot", danger: true },
  { field: "quickdump", key: "quickdump" },
  { field: "dump", key: "dump" },
  { field: "midnight_event", key: "midnight" },
];

function Restore() {
  const [restored, setRestored] = useState(false);
  const fields = [{ name: "tar", kind: "file", label: t("archive"), accept: ".tar,application/x-tar", required: true,
    missing: "system.maintenance.choose_file" }];
  const restore = async ({ tar: [file] }) => {
    if (!(await confirmAction({ title: t("restore_title"), text: t("restore_text", { file: file.name }), confirm: t("restore") })))
      return false;
    const form = new FormData();
    form.append("tar", file, file.name);
    form.append("savetar", "1");
    await postFormData(page, form);
    setRestored(true);
  };
  if (restored)
    return html`<p class="message" role="status">${t("restored")} <a href="welcome.htm">${t("sign_in_again")}</a></p>`;
  return html`<${Form} sends="all" groups=${[{ legend: t("restore_legend"), fields }]} submitLabel=${t("restore")} submitClass=""
    onSave=${restore} />`;
}

export default function Maintenance() {
  const action = useAction();
  const run = (a) => action.run({ ask: { title: t(a.key + "_title"), text: t(a.key + "_text"), confirm: t(a.key), danger: !!a.danger },
    work: () => postForm(page, { [a.field]: "1" }), done: t(a.key + "_done") });
  return html`<section data-screen="maintenance"><h1>${t("title")}</h1>
    <div class="form-end">
      ${actions.map((a) => html`<button type="button" class=${a.danger ? "danger" : undefined} onClick=${() => run(a)}>${t(a.key)}</button>`)}
    </div>
    <${Outcome} of=${action} />
    ${rolesOf(session.value).has("super") && html`<h2>${t("configuration")}</h2>
      <p><a href="pbx.tar" download="pbx.tar">${t("download")}</a></p>
      <${Restore} />`}
  </section>`;
}
