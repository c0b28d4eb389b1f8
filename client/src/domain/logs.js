// The domain administrators' log and web logins, on two tabs: the
// domain's in-memory log (/rest/domain/{d}/log) and its web logins
// (/rest/domain/{d}/weblogin), shown by the shared log views.  An empty log
// says why where the domain's log levels (its setting "log_level") let
// nothing in.
import { html } from "../kit/html.js";
import { useRead } from "../kit/read.js";
import { get, path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";
import { LogView, LoginHistory } from "../shared/log_view.js";

const t = textsOf("domain.logs");

// Whether a "log_level" text ("webserver=5 length=200") lets anything
// into the log: a category (any word but "length") at a level above 0.
export function letsIn(logLevel) {
  return String(logLevel ?? "").split(/\s+/).some((item) => {
    const [word, level] = item.split("=");
    return !!word && word !== "length" && Number(level) > 0;
  });
}

export default function DomainLogs() {
  const d = domain.value;
  const settings = useRead(() => get(path`/rest/domain/${d}/settings`), [d]);
  const closed = settings.data && !letsIn(settings.data.log_level);
  return html`<section data-screen="domain-log">
    <h1>${t("title")}</h1>
    <${Tabs} label=${t("title")} tabs=${[
      { id: "log", label: t("log"), render: () => html`<${LogView} url=${path`/rest/domain/${d}/log`}
        empty=${closed ? t("nothing_let_in") : undefined} />` },
      { id: "logins", label: t("logins"), render: () => html`<${LoginHistory} url=${path`/rest/domain/${d}/weblogin`} />` },
    ]} />
  </section>`;
}
