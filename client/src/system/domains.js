// The system's domains: one list of every domain with its names, display
// name, country and area code, its extensions and accounts, the share of
// its extensions that are registered and whether a capture runs
// (/rest/system/domains and /rest/system/domaininfo, read whole); new
// domains by name, one per line; deletion of the selected domains after
// naming them; each domain's backup downloaded, and a backup restored
// into a domain or a new one after asking (system/domains_restore.js).  A domain's row opens its properties
// (system/domain_properties.js, the route "domains/NAME").
//
// The server answers deletions and restores with a bare "true", so the
// screen reads the list again and says, per name, what became of it.
import { useState } from "preact/hooks";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { go } from "../kit/route.js";
import { get, path, post, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { domainsChanged, workIn } from "../shell/domain_switcher.js";
import DomainProperties, { createdKey, typedNames } from "./domain_properties.js";
import { Restore } from "./domains_restore.js";

const t = textsOf("system.domains");

// One row per domain: the names of /rest/system/domains joined with the
// counts of /rest/system/domaininfo by the domain's id.
export function domainRows(domains, info) {
  const counts = new Map((info ?? []).map((d) => [String(d.id), d]));
  return Object.entries(domains ?? {}).map(([id, d]) => {
    const n = counts.get(id) ?? {};
    return {
      id, name: d.name, others: (d.alias ?? []).filter((a) => a !== d.name).join(", "), display: d.display ?? "",
      country: d.country ?? "", area: d.area ?? "", extensions: n.extensions ?? 0, accounts: n.accounts ?? 0,
      registered: n.registrations >= 0 ? n.registrations : "", capture: !!n.pcap,
    };
  });
}

function NewDomain({ onCreated }) {
  const [created, setCreated] = useState("");
  const fields = [{ name: "names", kind: "lines", rows: 3, label: t("names"), note: t("names_note"), required: true,
    missing: "system.domains.no_name" }];
  const create = async ({ names }) => {
    setCreated("");
    const list = typedNames(names);
    const key = createdKey(await post("/rest/system/domains", list));
    if (key !== "created") throw new FieldProblem("names", t(key));
    setCreated(list[0]);
    onCreated();
    return t("created", { names: list.join(", ") });
  };
  return html`<${Form} sends="all" resets groups=${[{ legend: t("new"), fields }]} submitLabel=${t("create")} onSave=${create}
    end=${created && html`<button type="button" onClick=${() => workIn(created)}>${t("work_in")}</button>`} />`;
}

function DomainList() {
  const action = useAction();
  const read = useRead(async () => {
    const [domains, info] = await Promise.all([get("/rest/system/domains"), get("/rest/system/domaininfo")]);
    return domainRows(domains, info);
  }, []);
  const changed = async () => {
    domainsChanged.value++;
    return read.reload();
  };
  const deleteSelected = (names) => action.run({
    ask: { title: t("delete_title", { n: names.length }), text: names.join(", "), confirm: t("delete") },
    work: async () => {
      await remove(path`/rest/system/domains/${names.join(",")}`);
      return new Set((await changed())?.map((r) => r.name) ?? []);
    },
    done: (left) => names.map((n) => t(left.has(n) ? "still_there" : "deleted", { domain: n })).join(" "),
  });

  const columns = [
    { key: "name", label: t("name") },
    { key: "others", label: t("others") },
    { key: "display", label: t("display") },
    { key: "country", label: t("country") },
    { key: "area", label: t("area") },
    { key: "extensions", label: t("extensions") },
    { key: "accounts", label: t("accounts") },
    { key: "registered", label: t("registered"), render: (r) => (r.registered === "" ? "–" : `${r.registered} %`) },
    { key: "capture", label: t("capture"), value: (r) => (r.capture ? t("capture_on") : ""), search: false },
    { key: "actions", label: t("actions"), sort: false, search: false,
      render: (r) => html`<span class="row-actions">
        <button type="button" onClick=${() => workIn(r.name)}>${t("work_in")}</button>
        <a href=${path`/rest/system/domains/${r.name}`} download>${t("download")}</a></span>` },
  ];
  const rows = read.data;
  return html`
    <${NewDomain} onCreated=${changed} />
    <${Problem} text=${read.problem} />
    ${rows && html`<${List} label=${t("list")} rows=${rows} rowKey=${(r) => r.name} columns=${columns} selectable
      onOpen=${(r) => go("domains", [r.name])}
      actions=${(keys) => html`<button type="button" class="danger" disabled=${!keys.length}
        onClick=${() => deleteSelected(keys)}>${t("delete_selected")}</button>`} />`}
    <${Outcome} of=${action} />
    ${rows && html`<${Restore} domains=${rows.map((r) => r.name).sort()} onRestored=${changed} />`}`;
}

export default function Domains({ route }) {
  const name = route.parts[0];
  return html`<section data-screen="domains">
    ${name ? html`<${DomainProperties} key=${name} name=${name} />` : html`<h1>${t("title")}</h1><${DomainList} />`}
  </section>`;
}
