// Every trunk of the system (#/system-trunks, /rest/system/trunks): name,
// type, domain (named from /rest/system/domains), global and disabled,
// read whole; a trunk is changed in its domain's trunk screen.
import { loadFieldTexts } from "../kit/descriptors.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { get } from "../kit/server.js";
import { text, textsOf } from "../kit/texts.js";

const t = textsOf("system.trunks");

// The rows of the trunks answer ({ id: trunk }) with their domain's name.
export function trunkRows(trunks, domains) {
  return Object.entries(trunks ?? {}).map(([id, x]) => ({ id, ...x, domainName: domains?.[String(x.domain)]?.name ?? String(x.domain ?? "") }));
}

export default function SystemTrunks() {
  const read = useRead(() => Promise.all([get("/rest/system/trunks"), get("/rest/system/domains"), loadFieldTexts()])
    .then(([trunks, domains]) => trunkRows(trunks, domains)), []);
  const rows = read.data ?? (read.problem ? [] : null);
  if (!rows) return html`<section data-screen="system-trunks"><p role="status">${t("loading")}</p></section>`;
  const columns = [
    { key: "name", label: t("name") },
    { key: "type", label: t("type"), value: (r) => (r.type ? text("fields.trunks.type_" + r.type) : "") },
    { key: "domainName", label: t("domain") },
    { key: "global", label: t("global"), value: (r) => (r.global ? t("yes") : t("no")) },
    { key: "disabled", label: t("disabled"), value: (r) => (r.disabled ? t("yes") : t("no")) },
  ];
  return html`<section class="system-trunks" data-screen="system-trunks">
    <h1>${t("title")}</h1>
    <${Problem} text=${read.problem} />
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.id} columns=${columns} empty=${t("none")} />
  </section>`;
}
