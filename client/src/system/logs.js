// The system administrators' log and web logins, on two tabs: the global
// in-memory log (/rest/system/log, with each entry's domain) and the
// system-level web logins (/rest/system/weblogin), shown by the kit's log
// views.
import { html } from "../kit/html.js";
import { LogView, LoginHistory } from "../shared/log_view.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.logs");

export default function SystemLogs() {
  return html`<section data-screen="system-log">
    <h1>${t("title")}</h1>
    <${Tabs} label=${t("title")} tabs=${[
      { id: "log", label: t("log"), render: () => html`<${LogView} url="/rest/system/log" withDomain />` },
      { id: "logins", label: t("logins"), render: () => html`<${LoginHistory} url="/rest/system/weblogin" withDomain />` },
    ]} />
  </section>`;
}
