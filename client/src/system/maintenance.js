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
import { html } from "../kit/html.js";
import { errorText, postForm, postFormData } from "../kit/server.js";
import { session } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";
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
  const [file, setFile] = useState(null);
  const [state, setState] = useState(null);
  const submit = async (e) => {
    e.preventDefault();
    if (!file) return setState({ text: t("choose_file"), error: true });
    if (!(await confirmAction({ title: t("restore_title"), text: t("restore_text", { file: file.name }), confirm: t("restore") })))
      return;
    const form = new FormData();
    form.append("tar", file, file.name);
    form.append("savetar", "1");
    try {
      await postFormData(page, form);
      setState({ restored: true });
    } catch (error) {
      setState({ text: errorText(error), error: true });
    }
  };
  if (state?.restored)
    return html`<p class="message" role="status">${t("restored")} <a href="welcome.htm">${t("sign_in_again")}</a></p>`;
  return html`<form class="form" onSubmit=${submit}>
    <fieldset class="group"><legend>${t("restore_legend")}</legend>
      <${Upload} label=${t("archive")} accept=".tar,application/x-tar" onFile=${setFile} />
    </fieldset>
    <div class="form-end">
      <button type="submit">${t("restore")}</button>
      <p class=${state?.error ? "message error" : "message"} role="status">${state?.text ?? ""}</p>
    </div>
  </form>`;
}

export default function Maintenance() {
  const [message, setMessage] = useState(null);
  const run = async (action) => {
    if (!(await confirmAction({ title: t(action.key + "_title"), text: t(action.key + "_text"), confirm: t(action.key),
      danger: !!action.danger }))) return;
    try {
      await postForm(page, { [action.field]: "1" });
      setMessage({ text: t(action.key + "_done") });
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<section data-screen="maintenance"><h1>${t("title")}</h1>
    <div class="form-end">
      ${actions.map((a) => html`<button type="button" class=${a.danger ? "danger" : undefined} onClick=${() => run(a)}>${t(a.key)}</button>`)}
    </div>
    <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    ${rolesOf(session.value).has("super") && html`<h2>${t("configuration")}</h2>
      <p><a href="pbx.tar" download="pbx.tar">${t("download")}</a></p>
      <${Restore} />`}
  </section>`;
}
