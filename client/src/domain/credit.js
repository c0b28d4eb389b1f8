// Prepaid credit (#/credit), for system administrators working in a
// domain: the credit of the domain or of one of its accounts
// (/rest/domain/{d}/credit[?account=]), set or added to (POST "value",
// "add"), and a month's usage readout (?month=&year=; false when there
// is none).  An amount is a decimal with a point: "12,50" is refused here
// before the server's 400.
import { useState } from "preact/hooks";
import { Facts } from "../kit/facts.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { failureText, Problem, useRead } from "../kit/read.js";
import { get, path, post, query } from "../kit/server.js";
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
  const [shownFor, setShownFor] = useState("");
  const [readout, setReadout] = useState(undefined);
  const whose = (name) => (name ? query({ account: name }) : "");
  const credit = useRead(async () => (d ? get(url + whose(shownFor)) : null), [d, shownFor],
    { problemOf: (e) => (e?.status === 404 ? t("no_account", { name: shownFor }) : failureText(e)) });
  if (!d) return html`<section data-screen="credit"><h1>${t("title")}</h1><p>${t("no_domain")}</p></section>`;
  const store = (add) => async ({ amount }) => {
    const value = amount.trim();
    await post(url + whose(shownFor), { value, add: add ? "true" : "false" });
    await credit.reload();
    return t(add ? "added" : "set", { value });
  };
  const now = new Date();
  const readoutFields = [
    { name: "month", kind: "text", label: t("month"), inputmode: "numeric", default: String(now.getMonth() + 1),
      check: (v) => (/^\d{1,2}$/.test(v.trim()) && Number(v) >= 1 && Number(v) <= 12 ? "" : "domain.credit.month_wrong") },
    { name: "year", kind: "text", label: t("year"), inputmode: "numeric", default: String(now.getFullYear()),
      check: (v) => (/^\d{4}$/.test(v.trim()) ? "" : "domain.credit.month_wrong") },
  ];
  return html`<section class="credit" data-screen="credit">
    <h1>${t("title")}</h1>
    <${Form} sends="all" groups=${[{ fields: [{ name: "account", kind: "text", label: t("account"), autocomplete: "off" }] }]}
      submitLabel=${t("show")} submitClass="" onSave=${({ account }) => { setShownFor(account.trim()); return false; }} />
    <${Problem} text=${credit.problem} />
    <${Facts} label=${t("title")} facts=${[[shownFor ? t("credit_of", { name: shownFor }) : t("credit_domain", { domain: d }), credit.problem ? "" : credit.data ?? ""]]} />
    <${Form} sends="all" resets groups=${[{ fields: [{ name: "amount", kind: "text", label: t("amount"), inputmode: "decimal", required: true,
      check: (v) => amountProblem(v) && "domain.credit.amount_wrong" }] }]}
      submitLabel=${t("add")} onSave=${store(true)} more=${[{ label: t("set_button"), run: store(false) }]} />
    <${Form} sends="all" groups=${[{ legend: t("readout"), fields: readoutFields }]} submitLabel=${t("show_readout")} submitClass=""
      onSave=${async ({ month, year }) => { setReadout(await get(url + query({ month: month.trim(), year: year.trim() }))); }} />
    ${readout === false && html`<p class="empty">${t("no_readout")}</p>`}
    ${readout && html`<${Facts} label=${t("readout")} facts=${readoutFacts(readout)} />`}
  </section>`;
}
