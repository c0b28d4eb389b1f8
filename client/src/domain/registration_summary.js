// The registration summary of chosen extensions (#/registrations,
// /rest/domain/{d}/reghist): the share of a period each was registered,
// outages shorter than the gap left out; the extensions are picked with
// the kit's account picker from /rest/domain/{d}/users.
import { useEffect, useState } from "preact/hooks";
import { AccountPicker } from "../kit/account_picker.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, path, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.registration_summary");
export const periods = [1, 24, 168, 720];

// The answer's extensions as rows.
export function summaryRows(answer) {
  return Object.entries(answer?.extensions ?? {}).map(([name, s]) => ({ name, registered: !!s?.registered,
    percent: Number(s?.percent ?? 0), total: Number(s?.total ?? 0) }));
}

export default function RegistrationSummary() {
  const d = domain.value;
  const [accounts, setAccounts] = useState([]);
  const [names, setNames] = useState([]);
  const [hours, setHours] = useState("24");
  const [gap, setGap] = useState("0");
  const [answer, setAnswer] = useState(null);
  const [message, setMessage] = useState(null);
  useEffect(() => {
    get(path`/rest/domain/${d}/users`).then((u) => setAccounts(Array.isArray(u) ? u : []), (e) => setMessage({ text: errorText(e), error: true }));
  }, [d]);
  const show = async (e) => {
    e.preventDefault();
    if (!names.length) return setMessage({ text: t("pick"), error: true });
    if (!/^\d{1,6}$/.test(gap)) return setMessage({ text: t("gap_wrong"), error: true });
    try {
      setAnswer(await get(path`/rest/domain/${d}/reghist` + query({ ext: names.join(","), duration: Number(hours) * 3600, gap })));
      setMessage(null);
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<section class="registration-summary" data-screen="registrations">
    <h1>${t("title")}</h1>
    <form class="form" onSubmit=${show} noValidate>
      <fieldset class="group"><legend>${t("which")}</legend>
        <${AccountPicker} label=${t("extensions")} accounts=${accounts} value=${names} onChange=${setNames} />
        <div class="field"><label for="summary-period">${t("period")}</label>
          <select id="summary-period" value=${hours} onChange=${(e) => setHours(e.currentTarget.value)}>
            ${periods.map((h) => html`<option value=${String(h)}>${t("hours_" + h)}</option>`)}</select></div>
        <div class="field"><label for="summary-gap">${t("gap")}</label>
          <input id="summary-gap" inputmode="numeric" value=${gap} onInput=${(e) => setGap(e.currentTarget.value.trim())} /></div>
      </fieldset>
      <div class="form-end"><button type="submit" class="primary">${t("show")}</button>
        <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p></div>
    </form>
    ${answer && html`<p class="note">${t(answer.registered ? "all_registered" : "not_all")}</p>
      <${List} label=${t("title")} rows=${summaryRows(answer)} rowKey=${(r) => r.name}
        columns=${[
          { key: "name", label: t("extension") },
          { key: "registered", label: t("registered"), value: (r) => t(r.registered ? "yes" : "no") },
          { key: "percent", label: t("percent"), value: (r) => r.percent, render: (r) => `${r.percent} %` },
          { key: "total", label: t("seconds"), value: (r) => r.total },
        ]} />`}
  </section>`;
}
