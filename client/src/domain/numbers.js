// Numbers (#/numbers): the inbound numbers (DIDs) the domain's policy
// lets it see (/rest/domain/{d}/did: the policy and each number with its
// account, caller ID and trunk), read whole and again after each write.
// "Assign" gives a number to an account of the picker, optionally as its
// caller ID; it takes the number from its owner, so an owner whose only
// name it is is named and asked about first.  While "ani_dom_admin"
// allows, numbers are added on one of the domain's trunks for an account
// (the answer is true even when nothing was stored, so the list is read
// back) and deleted after asking.
import { useEffect, useState } from "preact/hooks";
import { AccountPicker } from "../kit/account_picker.js";
import { confirmAction, Dialog } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, path, post } from "../kit/server.js";
import { domain, visibility } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";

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
  const [picked, setPicked] = useState([]);
  const [asCallerId, setAsCallerId] = useState(false);
  const [problem, setProblem] = useState("");
  const submit = (e) => {
    e.preventDefault();
    if (!picked.length) return setProblem(t("pick_account"));
    onAssign(picked[0], asCallerId);
  };
  return html`<${Dialog} open=${true} title=${t("assign_title", { number: number.name })} onClose=${onClose}>
    <form onSubmit=${submit} noValidate>
      <${AccountPicker} label=${t("assign_to")} accounts=${accounts} value=${picked} onChange=${(l) => { setPicked(l); setProblem(""); }} single />
      <div class="field field-switch"><label for="assign-ani">${t("as_caller_id")}</label>
        <input id="assign-ani" type="checkbox" checked=${asCallerId} onChange=${(e) => setAsCallerId(e.currentTarget.checked)} /></div>
      ${problem && html`<p class="problem" role="alert">${problem}</p>`}
      <div class="dialog-buttons">
        <button type="button" onClick=${onClose}>${t("cancel")}</button>
        <button type="submit" class="primary">${t("assign")}</button>
      </div>
    </form>
  <//>`;
}

function AddForm({ trunks, accounts, onAdd }) {
  const [number, setNumber] = useState("");
  const [trunk, setTrunk] = useState("");
  const [picked, setPicked] = useState([]);
  const [asCallerId, setAsCallerId] = useState(false);
  const [problem, setProblem] = useState("");
  const submit = async (e) => {
    e.preventDefault();
    if (!number.trim()) return setProblem(t("number_empty"));
    if (!picked.length) return setProblem(t("pick_account"));
    setProblem("");
    if (await onAdd({ did: number.trim(), trunk, user: picked[0], outbound: asCallerId ? "true" : "" })) {
      setNumber("");
      setPicked([]);
    }
  };
  return html`<form class="form" onSubmit=${submit} noValidate>
    <fieldset class="group"><legend>${t("add_title")}</legend>
      <div class="field"><label for="did-number">${t("number")}</label>
        <input id="did-number" value=${number} inputmode="tel" onInput=${(e) => setNumber(e.currentTarget.value)} /></div>
      <div class="field"><label for="did-trunk">${t("trunk")}</label>
        <select id="did-trunk" value=${trunk} onChange=${(e) => setTrunk(e.currentTarget.value)}>
          <option value="">${t("no_trunk")}</option>
          ${trunks.filter((x) => x.own).map((x) => html`<option value=${String(x.id)}>${x.name}</option>`)}</select></div>
      <${AccountPicker} label=${t("account")} accounts=${accounts} value=${picked} onChange=${setPicked} single />
      <div class="field field-switch"><label for="did-ani">${t("as_caller_id")}</label>
        <input id="did-ani" type="checkbox" checked=${asCallerId} onChange=${(e) => setAsCallerId(e.currentTarget.checked)} /></div>
    </fieldset>
    <div class="form-end"><button type="submit" class="primary">${t("add")}</button>
      <p class=${problem ? "message error" : "message"} role="status">${problem}</p></div>
  </form>`;
}

export default function Numbers() {
  const d = domain.value;
  const [answer, setAnswer] = useState(null);
  const [accounts, setAccounts] = useState([]);
  const [trunks, setTrunks] = useState([]);
  const [assigning, setAssigning] = useState(null);
  const [message, setMessage] = useState("");
  const url = path`/rest/domain/${d}/did`;
  const read = async () => {
    try {
      const [numbers, users] = await Promise.all([get(url), get(path`/rest/domain/${d}/users`)]);
      setAccounts(Array.isArray(users) ? users : []);
      setAnswer({ policy: numbers?.policy ?? "", numbers: numbers?.numbers ?? [] });
      return numbers?.numbers ?? [];
    } catch (error) {
      setMessage(errorText(error));
      setAnswer((a) => a ?? { policy: "", numbers: [] });
      return [];
    }
  };
  useEffect(() => {
    read();
    get(path`/rest/domain/${d}/domain_trunks`).then((l) => setTrunks(Array.isArray(l) ? l : []), () => {});
  }, [d]);
  const byId = (id) => accounts.find((a) => String(a.id) === String(id));
  const command = async (body, done) => {
    try {
      const ok = await post(url, body);
      const numbers = await read();
      if (ok === false) {
        setMessage(t("refused"));
        return false;
      }
      setMessage(done(numbers));
      return true;
    } catch (error) {
      setMessage(errorText(error));
      return false;
    }
  };
  const assign = async (number, name, asCallerId) => {
    setAssigning(null);
    const owner = byId(number.user);
    if (owner && owner.name !== name && soleName(owner, number) &&
        !(await confirmAction({ title: t("sole_title", { account: owner.name || owner.id }), text: t("sole_text", { number: number.name }),
          confirm: t("assign"), cancel: t("no") }))) return setMessage(t("nothing_changed"));
    command({ cmd: "assign", did: number.did, assign: name, outbound: asCallerId }, () => t("assigned", { number: number.name, account: name }));
  };
  const add = (body) => command({ cmd: "add", ...body }, (numbers) =>
    numbers.some((n) => n.name === body.did || n.did === body.did) ? t("added", { number: body.did }) : t("not_added", { number: body.did }));
  const drop = async (number) => {
    if (!(await confirmAction({ title: t("delete_title", { number: number.name }), confirm: t("delete") }))) return;
    command({ cmd: "delete", did: number.did }, () => t("deleted", { number: number.name }));
  };
  if (!answer) return html`<section data-screen="numbers"><p role="status">${t("loading")}</p></section>`;
  const adds = mayAddNumbers();
  const columns = [
    { key: "name", label: t("number"), value: (r) => r.name || r.did },
    { key: "user", label: t("account"), value: (r) => byId(r.user)?.name ?? "" },
    { key: "ani", label: t("caller_id"), value: (r) => r.ani },
    { key: "trunk", label: t("trunk"), value: (r) => trunks.find((x) => String(x.id) === String(r.trunk))?.name ?? "" },
    { key: "actions", label: t("actions"), sort: false, search: false, render: (r) => html`<span class="row-actions">
      <button type="button" onClick=${() => setAssigning(r)}>${t("assign_named", { number: r.name })}</button>
      ${adds && html`<button type="button" class="danger" onClick=${() => drop(r)}>${t("delete_named", { number: r.name })}</button>`}</span>` },
  ];
  return html`<section class="numbers" data-screen="numbers">
    <h1>${t("title")}</h1>
    <p>${t("policy_" + (["system", "trunk"].includes(answer.policy) ? answer.policy : "domain"))}</p>
    <p class="message" role="status">${message}</p>
    <${List} label=${t("title")} rows=${answer.numbers} rowKey=${(r) => r.did} columns=${columns} empty=${t("none")} />
    ${adds && html`<${AddForm} trunks=${trunks} accounts=${accounts} onAdd=${add} />`}
    ${assigning && html`<${AssignDialog} number=${assigning} accounts=${accounts} onClose=${() => setAssigning(null)}
      onAssign=${(name, asCallerId) => assign(assigning, name, asCallerId)} />`}
  </section>`;
}
