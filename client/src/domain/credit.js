// Prepaid credit (#/credit), for system administrators working in a
// domain: the credit of the domain or of one of its accounts
// (/rest/domain/{d}/credit[?account=]), set or added to (POST "value",
// "add"), and a month's usage readout (?month=&year=; false when there
// is none).  An amount is a decimal with a point: "12,50" is refused here
// before the server's 400.
import { useEffect, useState } from "preact/hooks";
import { Facts } from "../kit/facts.js";
import { html } from "../kit/html.js";
import { errorText, get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.credit");

export function amountProblem(typed) {
  return /^-?\d+(\.\d+)?$/.test(String(typed ?? "").trim()) ? "" : "amount_wrong";
}

// The readout's figures, labelled.
export function readoutFacts(readout) {
  if (!readout || typeof readout !== "object") return [];
  const facts = [[t("readouts"), readout.readouts], [t("days"), `${readout.days?.count ?? 0} / ${readout.days?.total ?? 0}`],
    [t("prorate"), t(readout.prorate ? "yes" : "no")]];
  for (const [name, value] of Object.entries(readout.sum ?? {})) facts.push([t("sum_" + name), value]);
  return facts;
}

export default function Credit() {
  const d = domain.value;
  const url = path`/rest/domain/${d}/credit`;
  const [account, setAccount] = useState("");
  const [shownFor, setShownFor] = useState("");
  const [credit, setCredit] = useState(null);
  const [amount, setAmount] = useState("");
  const [month, setMonth] = useState(String(new Date().getMonth() + 1));
  const [year, setYear] = useState(String(new Date().getFullYear()));
  const [readout, setReadout] = useState(undefined);
  const [message, setMessage] = useState(null);
  const whose = (name) => (name ? query({ account: name }) : "");
  const read = async (name) => {
    try {
      setCredit(await get(url + whose(name)));
      setShownFor(name);
    } catch (error) {
      setMessage({ text: error?.status === 404 ? t("no_account", { name }) : errorText(error), error: true });
    }
  };
  useEffect(() => { if (d) read(""); }, [d]);
  if (!d) return html`<section data-screen="credit"><h1>${t("title")}</h1><p>${t("no_domain")}</p></section>`;
  const store = async (add) => {
    const value = amount.trim();
    if (amountProblem(value)) return setMessage({ text: t("amount_wrong"), error: true });
    try {
      await post(url + whose(shownFor), { value, add: add ? "true" : "false" });
      await read(shownFor);
      setMessage({ text: t(add ? "added" : "set", { value }) });
      setAmount("");
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  const show = async (e) => {
    e.preventDefault();
    if (!/^\d{1,2}$/.test(month) || Number(month) < 1 || Number(month) > 12 || !/^\d{4}$/.test(year))
      return setMessage({ text: t("month_wrong"), error: true });
    try {
      setReadout(await get(url + query({ month, year })));
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<section class="credit" data-screen="credit">
    <h1>${t("title")}</h1>
    <form class="form" onSubmit=${(e) => { e.preventDefault(); read(account.trim()); }} noValidate>
      <div class="field"><label for="credit-account">${t("account")}</label>
        <input id="credit-account" value=${account} autocomplete="off" onInput=${(e) => setAccount(e.currentTarget.value)} /></div>
      <div class="form-end"><button type="submit">${t("show")}</button></div>
    </form>
    <${Facts} label=${t("title")} facts=${[[shownFor ? t("credit_of", { name: shownFor }) : t("credit_domain", { domain: d }), credit ?? ""]]} />
    <form class="form" onSubmit=${(e) => { e.preventDefault(); store(true); }} noValidate>
      <div class="field"><label for="credit-amount">${t("amount")}</label>
        <input id="credit-amount" inputmode="decimal" value=${amount} onInput=${(e) => setAmount(e.currentTarget.value)} /></div>
      <div class="form-end">
        <button type="submit" class="primary">${t("add")}</button>
        <button type="button" onClick=${() => store(false)}>${t("set_button")}</button>
      </div>
    </form>
    <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    <form class="form" onSubmit=${show} noValidate>
      <fieldset class="group"><legend>${t("readout")}</legend>
        <div class="field"><label for="credit-month">${t("month")}</label>
          <input id="credit-month" inputmode="numeric" value=${month} onInput=${(e) => setMonth(e.currentTarget.value.trim())} /></div>
        <div class="field"><label for="credit-year">${t("year")}</label>
          <input id="credit-year" inputmode="numeric" value=${year} onInput=${(e) => setYear(e.currentTarget.value.trim())} /></div>
      </fieldset>
      <div class="form-end"><button type="submit">${t("show_readout")}</button></div>
    </form>
    ${readout === false && html`<p class="empty">${t("no_readout")}</p>`}
    ${readout && html`<${Facts} label=${t("readout")} facts=${readoutFacts(readout)} />`}
  </section>`;
}
