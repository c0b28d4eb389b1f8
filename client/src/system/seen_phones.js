// The phones provisioning has seen (#/seen-phones, /rest/system/prov_phones,
// read whole, in MAC order): vendor, model, firmware, MAC, address, DHCP
// host name and vendor class, the accounts the MAC is bound to and
// whether it registers under it; and binding a MAC to an extension of any
// domain (the phones screen's Bind, read back from the domain's phones).
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { get, path } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { Bind } from "../shared/phone_bind.js";
import { domainNames } from "../shell/domain_switcher.js";

const t = textsOf("system.seen_phones");

export default function SeenPhones() {
  const list = useRead(() => get("/rest/system/prov_phones").then((r) => (Array.isArray(r) ? r : [])), []);
  const rows = list.data ?? (list.problem ? [] : null);
  const read = () => list.reload();
  const domains = useRead(() => get("/rest/system/domains").then(domainNames, () => []), []).data ?? [];
  const bound = async (d) => {
    read();
    const phones = await get(path`/rest/domain/${d}/macs`);
    return Array.isArray(phones) ? phones : [];
  };
  return html`<section class="seen-phones" data-screen="seen-phones">
    <h1>${t("title")}</h1>
    <${Problem} text=${list.problem} />
    ${rows ? html`<${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.mac} empty=${t("none")}
      columns=${[
        { key: "mac", label: t("mac") },
        { key: "vendor", label: t("vendor") },
        { key: "model", label: t("model") },
        { key: "version", label: t("version") },
        { key: "ip", label: t("ip") },
        { key: "hostname", label: t("hostname") },
        { key: "vci", label: t("vci") },
        { key: "assigned", label: t("assigned"), data: true, value: (r) => (r.assigned ?? []).join(", ") },
        { key: "provisional", label: t("registered"), value: (r) => t(r.provisional ? "yes" : "no") },
      ]} />` : html`<p role="status">${t("loading")}</p>`}
    ${domains.length > 0 && html`<${Bind} domains=${domains} onBound=${bound} />`}
  </section>`;
}
