// The system's domains: one list of every domain with its names, display
// name, country and area code, its extensions and accounts, the share of
// its extensions that are registered and whether a capture runs
// (/rest/system/domains and /rest/system/domaininfo, read whole); new
// domains by name, one per line; deletion of the selected domains after
// naming them; each domain's backup downloaded, and a backup restored
// into a domain after asking.  A domain's row opens its properties
// (system/domain_properties.js, the route "domains/NAME").
//
// The server answers deletions and restores with a bare "true", so the
// screen reads the list again and says, per name, what became of it.
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { go } from "../kit/route.js";
import { errorText, get, path, post, put, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";
import { domainsChanged, workIn } from "../shell/domain_switcher.js";
import DomainProperties, { typedNames } from "./domain_properties.js";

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

// The text key of the creation's answer.
export function createdKey(answer) {
  return { ok: "created", exists: "exists", name: "bad_name", empty: "no_name" }[answer] ?? "not_created";
}

function NewDomain({ onCreated }) {
  const [names, setNames] = useState("");
  const [message, setMessage] = useState(null);
  const submit = async (e) => {
    e.preventDefault();
    const list = typedNames(names);
    if (!list.length) return setMessage({ key: "no_name", error: true });
    try {
      const answer = await post("/rest/system/domains", list);
      const key = createdKey(answer);
      setMessage({ key, names: list, error: key !== "created" });
      if (key === "created") {
        setNames("");
        onCreated();
      }
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<form class="form" onSubmit=${submit}>
    <fieldset class="group"><legend>${t("new")}</legend>
      <div class="field">
        <label for="new-domain-names">${t("names")}</label>
        <textarea id="new-domain-names" rows="3" value=${names} aria-describedby="new-domain-note"
          onInput=${(e) => setNames(e.currentTarget.value)}></textarea>
        <span id="new-domain-note" class="note">${t("names_note")}</span>
      </div>
    </fieldset>
    <div class="form-end">
      <button type="submit" class="primary">${t("create")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">
        ${message && (message.text ?? t(message.key, { names: message.names?.join(", ") }))}
        ${message?.key === "created" && html` <button type="button" onClick=${() => workIn(message.names[0])}>
          ${t("work_in")}</button>`}
      </p>
    </div>
  </form>`;
}

function Restore({ names, onRestored }) {
  const [target, setTarget] = useState("");
  const [file, setFile] = useState(null);
  const [message, setMessage] = useState(null);
  const chosen = target || names[0] || "";
  const submit = async (e) => {
    e.preventDefault();
    if (!file) return setMessage({ text: t("choose_file"), error: true });
    if (!(await confirmAction({ title: t("restore_title", { domain: chosen }), text: t("restore_text", { file: file.name }),
      confirm: t("restore") }))) return;
    try {
      await put(path`/rest/system/domains/${chosen}`, file, { type: "application/x-tar" });
      setMessage({ text: t("restored", { domain: chosen }) });
      onRestored();
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<form class="form" onSubmit=${submit}>
    <fieldset class="group"><legend>${t("restore_legend")}</legend>
      <div class="field">
        <label for="restore-domain">${t("restore_into")}</label>
        <select id="restore-domain" value=${chosen} onChange=${(e) => setTarget(e.currentTarget.value)}>
          ${names.map((n) => html`<option value=${n}>${n}</option>`)}
        </select>
      </div>
      <${Upload} label=${t("backup_file")} accept=".tar,application/x-tar" onFile=${setFile} />
    </fieldset>
    <div class="form-end">
      <button type="submit" disabled=${!names.length}>${t("restore")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </form>`;
}

function DomainList() {
  const [rows, setRows] = useState(null);
  const [problem, setProblem] = useState("");
  const [outcome, setOutcome] = useState("");
  const read = async () => {
    try {
      const [domains, info] = await Promise.all([get("/rest/system/domains"), get("/rest/system/domaininfo")]);
      const next = domainRows(domains, info);
      setRows(next);
      setProblem("");
      return next;
    } catch (error) {
      setProblem(errorText(error));
      return null;
    }
  };
  const changed = async () => {
    domainsChanged.value++;
    return read();
  };
  useEffect(() => { read(); }, []);

  const deleteSelected = async (names) => {
    if (!(await confirmAction({ title: t("delete_title", { n: names.length }), text: names.join(", "), confirm: t("delete") })))
      return;
    try {
      await remove(path`/rest/system/domains/${names.join(",")}`);
    } catch (error) {
      return setOutcome(errorText(error));
    }
    const left = new Set((await changed())?.map((r) => r.name) ?? []);
    setOutcome(names.map((n) => t(left.has(n) ? "still_there" : "deleted", { domain: n })).join(" "));
  };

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
  return html`
    <${NewDomain} onCreated=${changed} />
    ${problem && html`<p class="problem" role="alert">${problem}</p>`}
    ${rows && html`<${List} label=${t("list")} rows=${rows} rowKey=${(r) => r.name} columns=${columns} selectable
      onOpen=${(r) => go("domains", [r.name])}
      actions=${(keys) => html`<button type="button" class="danger" disabled=${!keys.length}
        onClick=${() => deleteSelected(keys)}>${t("delete_selected")}</button>`} />`}
    <p class="message" role="status">${outcome}</p>
    ${rows && html`<${Restore} names=${rows.map((r) => r.name).sort()} onRestored=${read} />`}`;
}

export default function Domains({ route }) {
  const name = route.parts[0];
  return html`<section data-screen="domains">
    ${name ? html`<${DomainProperties} key=${name} name=${name} />` : html`<h1>${t("title")}</h1><${DomainList} />`}
  </section>`;
}
