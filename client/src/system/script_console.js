// The super administrator's script console (/rest/system/script): a
// script run by the server's script engine, answered "Ran without error"
// or "Failed or stopped" (its output goes to the log).
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { post } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.script_console");

export default function ScriptConsole() {
  const fields = [{ name: "script", kind: "lines", label: t("script"), rows: 12 }];
  const run = async ({ script }) => {
    const answer = await post("/rest/system/script", script, { type: "text/plain", as: "text" });
    if (answer.trim() !== "true") throw new Error(t("failed"));
    return t("ran");
  };
  return html`<section data-screen="script"><h1>${t("title")}</h1>
    <${Form} sends="all" groups=${[{ fields }]} submitLabel=${t("run")} onSave=${run} />
  </section>`;
}
