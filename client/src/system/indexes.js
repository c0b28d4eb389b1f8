// The system's indexes, read whole and searched in the browser: every
// account of every domain (/rest/system/users: its name, display name,
// kind and domain, the domain named by /rest/system/domains) and every
// number (/rest/system/numbers).  A row opens its domain's properties.
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { go } from "../kit/route.js";
import { get } from "../kit/server.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";
import { kindText } from "../shared/kind_names.js";

const t = textsOf("system.indexes");

// The accounts with their domains by name.
export function accountRows(users, domains) {
  return (users ?? []).map((u) => ({ ...u, domain: domains?.[u.dom]?.name ?? "" }));
}

export default function Indexes() {
  const accountsRead = useRead(() => Promise.all([get("/rest/system/users"), get("/rest/system/domains")])
    .then(([users, domains]) => accountRows(users, domains)), []);
  const numbersRead = useRead(() => get("/rest/system/numbers"), []);
  const accounts = accountsRead.data;
  const numbers = numbersRead.data;
  const problem = accountsRead.problem || numbersRead.problem;
  const open = (row) => row.domain && go("domains", [row.domain]);
  const accountColumns = [
    { key: "name", label: t("name") }, { key: "displayname", label: t("display") },
    { key: "usertype", label: t("kind"), value: (r) => kindText(r.usertype) }, { key: "domain", label: t("domain") },
  ];
  const numberColumns = [
    { key: "number", label: t("number") }, { key: "domain", label: t("domain") }, { key: "display", label: t("display") },
    { key: "cnam", label: t("cnam") },
  ];
  return html`<section data-screen="indexes"><h1>${t("title")}</h1>
    <${Problem} text=${problem} />
    <${Tabs} label=${t("title")} tabs=${[
      { id: "accounts", label: t("accounts"), render: () => accounts && html`<${List} label=${t("accounts")} rows=${accounts}
        rowKey=${(r) => r.id} columns=${accountColumns} onOpen=${open} />` },
      { id: "numbers", label: t("numbers"), render: () => numbers && html`<${List} label=${t("numbers")} rows=${numbers}
        rowKey=${(r) => r.domain + " " + r.number} columns=${numberColumns} onOpen=${open} />` },
    ]} />
  </section>`;
}
