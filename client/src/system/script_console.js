// The super administrator's script console (/rest/system/script): a
// script run by the server's script engine, answered "Ran without error"
// or "Failed or stopped" (its output goes to the log).
import { useState } from "preact/hooks";
import { Field } from "../kit/form.js";
import { html } from "../kit/html.js";
import { errorText, post } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.script_console");

export default function ScriptConsole() {
  const [script, setScript] = useState("");
  const [message, setMessage] = useState(null);
  const field = { name: "script", kind: "lines", label: t("script"), rows: 12 };
  const run = async (e) => {
    e.preventDefault();
    try {
      const answer = await post("/rest/system/script", script, { type: "text/plain", as: "text" });
      setMessage({ text: t(answer.trim() === "true" ? "ran" : "failed"), error: answer.trim() !== "true" });
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<section data-screen="script"><h1>${t("title")}</h1>
    <form class="form" onSubmit=${run}>
      <${Field} field=${field} value=${script} onChange=${setScript} />
      <div class="form-end"><button type="submit" class="primary">${t("run")}</button>
        <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p></div>
    </form>
  </section>`;
}
