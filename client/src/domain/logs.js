// The domain administrators' log and web logins, on two tabs: the
// domain's in-memory log (/rest/domain/{d}/log) and its web logins
// (/rest/domain/{d}/weblogin), shown by the kit's log views.
import { html } from "../kit/html.js";
import { LogView, LoginHistory } from "../shared/log_view.js";
import { path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.logs");

export default function DomainLogs() {
  const d = domain.value;
  return html`<section data-screen="domain-log">
    <h1>${t("title")}</h1>
    <${Tabs} label=${t("title")} tabs=${[
      { id: "log", label: t("log"), render: () => html`<${LogView} url=${path`/rest/domain/${d}/log`} />` },
      { id: "logins", label: t("logins"), render: () => html`<${LoginHistory} url=${path`/rest/domain/${d}/weblogin`} />` },
    ]} />
  </section>`;
}
