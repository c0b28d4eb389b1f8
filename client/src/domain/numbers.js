// Numbers (#/numbers): the inbound numbers (DIDs) the domain's policy
// lets it see (/rest/domain/{d}/did: the policy and each number with its
// account, caller ID and trunk), read whole and again after each write.
// "Assign" gives a number to an account of the picker, optionally as its
// caller ID; it takes the number from its owner, so an owner whose only
// name it is is named and asked about first.  While "ani_dom_admin"
// allows, numbers are added on one of the domain's trunks for an account
// (the answer is true even when nothing was stored, so the list is read
// back) and deleted after asking.
import { useState } from "preact/hooks";
import { confirmAction, Dialog } from "../kit/dialog.js";
import { accountsChanged, useAccounts } from "../kit/domain_lists.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, path, post } from "../kit/server.js";
import { domain, visibility } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { AddNumberForm } from "../shared/number_add.js";

const t = textsOf("domain.numbers");

// Whether the number is the only name of the account (a row of
// /rest/domain/{d}/users): the number in its stored and its shown form.
function soleName(account, number) {
  if (!account) return false;
  const names = new Set([account.name, ...(account.alias ?? [])].filter(Boolean));
  names.delete(number.did);
  names.delete(number.name);
  return names.size === 0;
}

const mayAddNumbers = () => !["false", false].includes(visibility.value?.ani_dom_admin);

function AssignDialog({ number, accounts, onClose, onAssign }) {
  const fields = [
    { name: "account", kind: "accounts", label: t("assign_to"), accounts, single: true, required: true,
      missing: "shared.number_add.pick_account" },
    { name: "outbound", kind: "switch", label: t("as_caller_id"), default: "false" },
  ];
  return html`<${Dialog} open=${true} title=${t("assign_title", { number: number.name })} onClose=${onClose}>
    <${Form} sends="all" groups=${[{ fields }]} submitLabel=${t("assign")} onCancel=${onClose} cancelLabel=${t("cancel")}
      onSave=${(v) => { onAssign(v.account, v.outbound === "true"); return false; }} />
  <//>`;
}

export default function Numbers() {
  const d = domain.value;
  const [assigning, setAssigning] = useState(null);
  const action = useAction();
  const url = path`/rest/domain/${d}/did`;
  const read = useRead(async () => {
    const numbers = await get(url);
    return { policy: numbers?.policy ?? "", numbers: numbers?.numbers ?? [] };
  }, [d]);
  const { accounts } = useAccounts(d);
  const trunks = useRead(() => get(path`/rest/domain/${d}/domain_trunks`).then((l) => (Array.isArray(l) ? l : []), () => []), [d]).data ?? [];
  const reread = async () => {
    accountsChanged(d);
    return (await read.reload())?.numbers ?? [];
  };
  const byId = (id) => accounts.find((a) => String(a.id) === String(id));
  // The server answers false when it did not carry the command out.
  const command = (body, done, ask) => action.run({ ask, work: async () => {
    if ((await post(url, body)) === false) throw new Error(t("refused"));
  }, done, after: reread });
  const assign = async (number, name, asCallerId) => {
    setAssigning(null);
    const owner = byId(number.user);
    if (owner && owner.name !== name && soleName(owner, number) &&
        !(await confirmAction({ title: t("sole_title", { account: owner.name || owner.id }), text: t("sole_text", { number: number.name }),
          confirm: t("assign"), cancel: t("no") }))) return action.setOutcome({ text: t("nothing_changed") });
    command({ cmd: "assign", did: number.did, assign: name, outbound: asCallerId }, t("assigned", { number: number.name, account: name }));
  };
  const add = async (body) => {
    if ((await post(url, { cmd: "add", did: body.did, trunk: body.trunk, user: body.account.name, outbound: body.outbound })) === false)
      throw new Error(t("refused"));
    return reread();
  };
  const drop = (number) => command({ cmd: "delete", did: number.did }, t("deleted", { number: number.name }),
    { title: t("delete_title", { number: number.name }), confirm: t("delete") });
  if (!read.data) return html`<section data-screen="numbers"><${Problem} text=${read.problem} /><p role="status">${t("loading")}</p></section>`;
  const adds = mayAddNumbers();
  const columns = [
    { key: "name", label: t("number"), data: true, value: (r) => r.name || r.did },
    { key: "user", label: t("account"), data: true, value: (r) => byId(r.user)?.name ?? "" },
    { key: "ani", label: t("caller_id"), data: true, value: (r) => r.ani },
    { key: "trunk", label: t("trunk"), data: true, value: (r) => trunks.find((x) => String(x.id) === String(r.trunk))?.name ?? "" },
    { key: "actions", label: t("actions"), sort: false, search: false, render: (r) => html`<span class="row-actions">
      <button type="button" onClick=${() => setAssigning(r)}>${t("assign_named", { number: r.name })}</button>
      ${adds && html`<button type="button" class="danger" onClick=${() => drop(r)}>${t("delete_named", { number: r.name })}</button>`}</span>` },
  ];
  return html`<section class="numbers" data-screen="numbers">
    <h1>${t("title")}</h1>
    <p>${t("policy_" + (["system", "trunk"].includes(read.data.policy) ? read.data.policy : "domain"))}</p>
    <${Problem} text=${read.problem} />
    <${Outcome} of=${action} />
    <${List} label=${t("title")} rows=${read.data.numbers} rowKey=${(r) => r.did} columns=${columns} empty=${t("none")} />
    ${adds && html`<${AddNumberForm} domain=${d} trunks=${trunks} onAdd=${add} />`}
    ${assigning && html`<${AssignDialog} number=${assigning} accounts=${accounts} onClose=${() => setAssigning(null)}
      onAssign=${(name, asCallerId) => assign(assigning, name, asCallerId)} />`}
  </section>`;
}
