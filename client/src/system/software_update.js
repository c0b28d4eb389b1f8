// The software update (/rest/system/swupdate): the progress of the last
// update since the start (files fetched of those the update list names,
// running, finished, failed), read again every two seconds while the
// screen is shown, and a new update from the https address of an update
// list, after asking.  The new files take effect at the next start.  An
// update replaces the program, so only the super administrator starts
// one; the other system administrators see its progress.
//
// The server answers a start with "true" whatever the address holds; the
// progress tells how it went.
import { isWebAddress } from "../kit/addresses.js";
import { confirmAction } from "../kit/dialog.js";
import { Facts } from "../kit/facts.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Problem, useRead } from "../kit/read.js";
import { get, post } from "../kit/server.js";
import { session } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { rolesOf } from "../shell/kinds.js";

const t = textsOf("system.software_update");
const url = "/rest/system/swupdate";
export const pollMs = 2000;

export const isHttpsAddress = (v) => (isWebAddress(v, ["https"]) ? "" : "system.software_update.not_https");

// The progress in words: the text key of its state.
export function stateKey(progress) {
  if (!progress.initiated) return "state_none";
  if (!progress.finished) return "state_running";
  return progress.success ? "state_done" : "state_failed";
}

export default function SoftwareUpdate() {
  const update = useRead(() => get(url), [], { every: pollMs });
  const progress = update.data;
  const problem = update.problem;
  const read = () => update.reload();
  const fields = [{ name: "url", kind: "text", label: t("url"), required: true, check: isHttpsAddress }];
  const start = async (changes) => {
    if (!(await confirmAction({ title: t("start_title"), text: changes.url.trim(), confirm: t("start"), danger: false })))
      return t("not_started");
    await post(url, { url: changes.url.trim() });
    await read();
    return t("started");
  };
  return html`<section data-screen="software-update"><h1>${t("title")}</h1>
    <p>${t("intro")}</p>
    <${Problem} text=${problem} />
    ${progress && html`<div role="status" aria-live="polite"><${Facts} label=${t("progress")} facts=${[
      [t("state"), t(stateKey(progress))],
      [t("files"), t("files_done", { done: progress.done, total: progress.total })],
    ]} /></div>`}
    ${rolesOf(session.value).has("super")
      ? html`<${Form} sends="all" groups=${[{ legend: t("new"), fields }]} onSave=${start} submitLabel=${t("start")} />`
      : html`<p>${t("super_only")}</p>`}
  </section>`;
}
