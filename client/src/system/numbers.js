// Every inbound number of the system (#/system-numbers, /rest/system/did):
// number, domain, account, caller ID and trunk; a number is added for any
// domain (on one of its trunks, for an account of its picker, optionally
// as its caller ID) and deleted after asking.  "Report emergency numbers
// now" (/rest/system/location?sync, a GET that acts) runs only from its
// button, after asking.
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { failureText, Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, post, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { AddNumberForm } from "../shared/number_add.js";
import { trunkRows } from "./trunks.js";

const t = textsOf("system.numbers");

// A 404 names a number the server does not have.
const failed = (error) => (error?.status === 404 ? t("not_found") : failureText(error));

export default function SystemNumbers() {
  const action = useAction();
  const read = useRead(async () => {
    const [numbers, domains, trunks] = await Promise.all([get("/rest/system/did"), get("/rest/system/domains"), get("/rest/system/trunks")]);
    return { numbers: Array.isArray(numbers) ? numbers : [], domains: domains ?? {}, trunks: trunkRows(trunks, domains) };
  }, []);
  const add = async ({ did, dom, trunk, account, outbound }) => {
    try {
      await post("/rest/system/did", { cmd: "add", did, dom, user: String(account?.id ?? ""), trunk, outbound });
    } catch (error) {
      throw new Error(failed(error));
    }
    return (await read.reload())?.numbers ?? [];
  };
  const drop = (r) => action.run({ ask: { title: t("delete_title", { number: r.name || r.did }), confirm: t("delete") },
    work: () => post("/rest/system/did", { cmd: "delete", did: r.did }), done: t("deleted", { number: r.name || r.did }),
    failed, after: read.reload });
  const report = () => action.run({ ask: { title: t("report_title"), text: t("report_text"), confirm: t("report"), danger: false },
    work: () => get("/rest/system/location" + query({ sync: "true" })), done: t("reported") });
  if (!read.data) return html`<section data-screen="system-numbers"><${Problem} text=${read.problem} /><p role="status">${t("loading")}</p></section>`;
  const { numbers, domains, trunks } = read.data;
  const columns = [
    { key: "name", label: t("number"), data: true, value: (r) => r.name || r.did },
    { key: "dom", label: t("domain"), data: true, value: (r) => domains[String(r.dom)]?.name ?? r.dom },
    { key: "user", label: t("account_id"), data: true, value: (r) => r.user },
    { key: "ani", label: t("caller_id") },
    { key: "trunk", label: t("trunk"), data: true, value: (r) => trunks.find((x) => x.id === String(r.trunk))?.name ?? "" },
    { key: "actions", label: t("actions"), sort: false, search: false,
      render: (r) => html`<button type="button" class="danger" onClick=${() => drop(r)}>${t("delete_named", { number: r.name || r.did })}</button>` },
  ];
  return html`<section class="system-numbers" data-screen="system-numbers">
    <h1>${t("title")}</h1>
    <${Problem} text=${read.problem} />
    <${Outcome} of=${action} />
    <${List} label=${t("title")} rows=${numbers} rowKey=${(r) => r.did} columns=${columns} empty=${t("none")}
      actions=${() => html`<button type="button" onClick=${report}>${t("report")}</button>`} />
    <${AddNumberForm} domains=${domains} trunks=${trunks} onAdd=${add} />
  </section>`;
}
