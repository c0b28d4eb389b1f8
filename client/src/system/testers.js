// The system's testers: an HTTP or HTTPS request the system itself sends
// (/rest/system/http: the answer's status, headers and body, shown as
// text), a CSTA request on a domain's behalf (/rest/system/csta), and the
// system's own address and port towards an address
// (/rest/system/getip/{address}/{protocol}).  Each form sends every field
// it shows, as typed.
import { useState } from "preact/hooks";
import { isWebAddress } from "../kit/addresses.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { get, path, post, query } from "../kit/server.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.testers");

export const webAddressProblem = (v) => (isWebAddress(v) ? "" : "system.testers.not_web_address");

// A form that sends every field it shows: `run(values)` gives what is
// shown below it.
function Tester({ fields, label, run }) {
  const [answer, setAnswer] = useState(null);
  const send = async (values) => {
    setAnswer(null);
    setAnswer(await run(values));
  };
  return html`<${Form} sends="all" groups=${[{ legend: label, fields }]} submitLabel=${t("send")} onSave=${send}>
    <div class="answer" aria-live="polite">${answer}</div>
  <//>`;
}

function HttpAnswer({ answer }) {
  return html`<h3>${t("status", { code: answer.code })}</h3>
    <dl class="headers">${(answer.headers ?? []).map((h) => html`<div><dt>${h.name}</dt><dd>${h.value}</dd></div>`)}</dl>
    <pre class="answer-body" tabIndex="0" aria-label=${t("answer_body")}>${answer.data}</pre>`;
}

export default function Testers() {
  const http = [
    { name: "url", kind: "text", label: t("url"), required: true, check: webAddressProblem },
    { name: "method", kind: "choice", label: t("method"), default: "GET",
      choices: ["GET", "POST", "PUT", "DELETE"].map((m) => ({ value: m, label: m })) },
    { name: "header", kind: "lines", label: t("headers") },
    { name: "body", kind: "lines", label: t("body") },
    { name: "validate", kind: "switch", label: t("validate"), default: "true" },
  ];
  const csta = [
    { name: "domain", kind: "text", label: t("domain"), required: true },
    { name: "request", kind: "lines", label: t("csta_request"), required: true, rows: 8 },
  ];
  const address = [
    { name: "address", kind: "text", label: t("address"), required: true },
    { name: "protocol", kind: "choice", label: t("protocol"), default: "http",
      choices: ["http", "https", "tftp"].map((p) => ({ value: p, label: p.toUpperCase() })) },
  ];
  const sendHttp = async (v) => {
    const answer = await post("/rest/system/http", { ...v, validate: v.validate === "true" });
    return html`<${HttpAnswer} answer=${answer} />`;
  };
  const sendCsta = async (v) => {
    const answer = await post("/rest/system/csta" + query({ domain: v.domain }), v.request, { type: "text/xml", as: "text" });
    return html`<pre class="answer-body" tabIndex="0" aria-label=${t("answer_body")}>${answer}</pre>`;
  };
  const lookUp = async (v) => {
    const answer = await get(path`/rest/system/getip/${v.address}/${v.protocol}`);
    return html`<p role="status">${answer.ip ? t("own_address", { ip: answer.ip, port: answer.port }) : t("no_route")}</p>`;
  };
  return html`<section data-screen="testers"><h1>${t("title")}</h1>
    <${Tabs} label=${t("title")} tabs=${[
      { id: "http", label: t("http"), render: () => html`<${Tester} fields=${http} label=${t("http")} run=${sendHttp} />` },
      { id: "csta", label: t("csta"), render: () => html`<${Tester} fields=${csta} label=${t("csta")} run=${sendCsta} />` },
      { id: "address", label: t("lookup"), render: () => html`<${Tester} fields=${address} label=${t("lookup")} run=${lookUp} />` },
    ]} />
  </section>`;
}
