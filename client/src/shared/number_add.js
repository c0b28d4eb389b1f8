// The form that adds an inbound number, for the domain's list
// (domain/numbers.js) and the system's (system/numbers.js): the number,
// given the `domains` ({ id: { name } }) also its domain, a trunk of
// `trunks` ({ id, name, domain }; those of the chosen domain), the
// account that takes it (from the domain's accounts) and whether it is
// also the account's caller ID.  `onAdd({ did, dom, trunk, account,
// outbound })` sends it (`account` is the picked row) and answers the
// numbers read back, by which the form says whether it was stored.
import { useState } from "preact/hooks";
import { useAccounts } from "../kit/domain_lists.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.number_add");

// Whether the numbers read back hold the one added.
export const holds = (numbers, did) => numbers.some((n) => n.name === did || n.did === did);

export function AddNumberForm({ domain, domains, trunks, onAdd }) {
  const [dom, setDom] = useState("");
  const { accounts } = useAccounts(domains ? domains[dom]?.name ?? "" : domain);
  const fields = [
    { name: "did", kind: "telephone", label: t("number"), required: true, missing: "shared.number_add.number_empty" },
    ...(domains ? [{ name: "dom", kind: "choice", label: t("domain"), required: true, missing: "shared.number_add.pick_domain", sent: false,
      choices: [{ value: "", label: t("choose_domain") },
        ...Object.entries(domains).map(([id, x]) => ({ value: id, label: x.name, data: true }))],
      fill: () => ({ trunk: "", account: "" }) }] : []),
    { name: "trunk", kind: "choice", label: t("trunk"),
      choices: [{ value: "", label: t("no_trunk") }, ...trunks.filter((x) => (domains ? String(x.domain) === dom : x.own))
        .map((x) => ({ value: String(x.id), label: x.name, data: true }))] },
    { name: "account", kind: "accounts", label: t("account"), accounts, single: true, required: true,
      missing: "shared.number_add.pick_account" },
    { name: "outbound", kind: "switch", label: t("as_caller_id"), default: "false" },
  ];
  const add = async (values) => {
    const did = values.did.trim();
    const numbers = await onAdd({ did, dom, trunk: values.trunk, account: accounts.find((a) => a.name === values.account),
      outbound: values.outbound === "true" ? "true" : "" });
    if (!holds(numbers, did)) throw new Error(t("not_added", { number: did }));
    return t("added", { number: did });
  };
  return html`<${Form} sends="all" resets groups=${[{ legend: t("add_title"), fields }]} submitLabel=${t("add")} onSave=${add}
    onValues=${(v) => setDom(v.dom ?? "")} />`;
}
