// The IP access filter (/rest/system/access): its entries (the automatic
// ones of SIP over UDP, SIP over TCP and HTTP, and the manual ones with
// their comments), the address counters (type=ipadr), new manual entries
// (addresses separated by blanks, a prefix length, allowed or blocked, a
// comment), and deletion after asking (a manual entry by its id, an
// automatic one by address, port, mask and list).  Writes answer "true"
// whatever they changed, so the list is read back.
import { isIpAddress } from "../kit/addresses.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useAction, useRead } from "../kit/read.js";
import { get, post, query, remove } from "../kit/server.js";
import { elapsedColumn } from "../kit/spans.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.access_list");
const url = "/rest/system/access";

export const addressWords = (text) => text.split(/\s+/).filter(Boolean);

// The text key of what is wrong with the addresses and the prefix.
export function addressesProblem(text) {
  const words = addressWords(text);
  if (!words.length) return "kit.form.required";
  return words.every(isIpAddress) ? "" : "system.access_list.not_address";
}

export function prefixProblem(prefix, addresses) {
  const longest = addressWords(addresses).some((w) => w.includes(":")) ? 128 : 32;
  return Number(prefix) > longest ? "system.access_list.prefix_too_long" : "";
}

// The query of an entry's deletion.
export function deletion(entry) {
  return entry.type === "manual" ? { id: entry.id } : { adr: entry.adr, port: entry.port, mask: entry.mask, type: entry.type };
}

export default function AccessList() {
  const action = useAction({ toasts: true });
  const list = useRead(async () => {
    const [e, n] = await Promise.all([get(url), get(url + query({ type: "ipadr" }))]);
    return { entries: e.map((x, i) => ({ ...x, key: `${x.type} ${x.adr} ${x.port ?? ""} ${x.mask} ${i}` })), counters: n.map((x, i) => ({ ...x, key: i })),
      raw: e };
  }, []);
  const { entries, counters } = list.data ?? {};
  const read = async () => (await list.reload())?.raw ?? [];
  const fields = [
    { name: "ip", kind: "text", label: t("addresses"), required: true, check: addressesProblem },
    { name: "netmask", kind: "number", label: t("prefix"), required: true, min: 0, max: 128, default: "32" },
    { name: "type", kind: "choice", label: t("rule"), default: "false",
      choices: [{ value: "false", label: t("block") }, { value: "true", label: t("allow") }] },
    { name: "comment", kind: "text", label: t("comment") },
  ];
  const add = async (values) => {
    const body = { ...values, netmask: values.netmask.trim() };
    const wrong = prefixProblem(body.netmask, body.ip);
    if (wrong) throw new Error(t("prefix_too_long"));
    await post(url, body);
    const now = await read();
    const missing = addressWords(body.ip).filter((a) => !now.some((e) => e.type === "manual" && e.adr === a && String(e.mask) === body.netmask));
    if (missing.length) throw new Error(t("not_added", { addresses: missing.join(" ") }));
    return t("added", { addresses: body.ip });
  };
  // The list read back says whether the entry went.
  const deleteEntry = (entry) => {
    const address = `${entry.adr}/${entry.mask}`;
    const same = (e) => e.type === entry.type && (entry.type === "manual" ? e.id === entry.id
      : e.adr === entry.adr && String(e.mask) === String(entry.mask) && e.port === entry.port);
    return action.run({ ask: { title: t("delete_title", { address }), confirm: t("delete") },
      work: async () => {
        await remove(url + query(deletion(entry)));
        if ((await read()).some(same)) throw new Error(t("not_deleted", { address }));
      }, done: t("deleted", { address }) });
  };
  const listName = (type) => t("list_" + type);
  const entryColumns = [
    { key: "adr", label: t("address") }, { key: "mask", label: t("prefix") },
    { key: "type", label: t("list"), value: (r) => listName(r.type) },
    { key: "enabled", label: t("rule"), value: (r) => (r.enabled ? t("allow") : t("block")) },
    { key: "port", label: t("port"), value: (r) => r.port ?? "" },
    elapsedColumn("duration", t("remaining"), (r) => r.duration ?? ""),
    { key: "comment", label: t("comment") },
    { key: "delete", label: t("actions"), sort: false, search: false,
      render: (r) => html`<button type="button" class="danger" onClick=${() => deleteEntry(r)}>${t("delete")}</button>` },
  ];
  const counterColumns = [
    { key: "adr", label: t("address") }, { key: "transport", label: t("list"), value: (r) => (r.transport ? listName(r.transport) : "") },
    { key: "count", label: t("count") },
  ];
  return html`<section data-screen="access-list"><h1>${t("title")}</h1>
    <${Problem} text=${list.problem} />
    ${entries && html`<${List} label=${t("entries")} rows=${entries} rowKey=${(r) => r.key} columns=${entryColumns} />`}
    <${Form} sends="all" resets groups=${[{ legend: t("new"), fields }]} onSave=${add} submitLabel=${t("add")} />
    <h2>${t("counters")}</h2>
    ${counters && html`<${List} label=${t("counters")} rows=${counters} rowKey=${(r) => r.key} columns=${counterColumns} />`}
  </section>`;
}
