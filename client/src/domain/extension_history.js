// The extension editor's history: the change log (/rest/user/{address}/log,
// cleared after asking), the provisioning files served to its phones
// (/rest/user/{address}/generated: the list, one file, and the reset,
// which runs only from its button) and, for system administrators, the
// syslog lines its devices sent (/rest/user/{address}/syslog).
import { useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { localTime } from "../kit/record_query.js";
import { get, path, query, remove } from "../kit/server.js";
import { session } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.extension_history");

export default function History({ domain, account }) {
  const base = path`/rest/user/${account + "@" + domain}`;
  const [file, setFile] = useState(null);
  const action = useAction();
  const system = session.value?.type === "admin";
  const logRead = useRead(() => get(base + "/log").then((l) => (Array.isArray(l) ? l : [])), [account]);
  const filesRead = useRead(() => get(base + "/generated").then((g) => g?.history ?? [], () => []), [account]);
  const syslog = useRead(() => (system ? get(base + "/syslog").then((s) => (Array.isArray(s) ? s : []), () => []) : Promise.resolve(null)),
    [account]).data;
  const read = () => Promise.all([logRead.reload(), filesRead.reload()]);
  const clear = () => action.run({ ask: { title: t("clear_title", { name: account }), text: t("clear_text"), confirm: t("clear") },
    work: () => remove(base + "/log"), done: t("cleared"), after: read });
  const reset = () => action.run({ ask: { title: t("reset_title", { name: account }), confirm: t("reset") },
    work: () => get(base + "/generated" + query({ reset: "true" })), done: t("reset_done"), after: read });
  const open = (row) => action.run({ work: async () =>
    setFile({ name: row.filename, text: await get(base + "/generated" + query({ id: row.id }), { as: "text" }) }) });
  const log = logRead.data ?? (logRead.problem ? [] : null);
  const files = filesRead.data;
  if (!log || !files) return html`<p role="status">${t("loading")}</p>`;
  return html`<div class="history">
    <${Problem} text=${logRead.problem} />
    <${Outcome} of=${action} />
    <h2>${t("log")}</h2>
    <${List} label=${t("log")} rows=${log.map((r, i) => ({ ...r, n: i }))} rowKey=${(r) => r.n} empty=${t("log_empty")}
      columns=${[{ key: "time", label: t("time"), value: (r) => r.time, render: (r) => localTime(r.time) },
        { key: "who", label: t("who") }, { key: "src", label: t("source") }, { key: "msg", label: t("change") }]}
      actions=${() => html`<button type="button" class="danger" disabled=${!log.length} onClick=${clear}>${t("clear")}</button>`} />
    <h2>${t("files")}</h2>
    <${List} label=${t("files")} rows=${files} rowKey=${(r) => r.id} empty=${t("files_empty")} onOpen=${open}
      columns=${[{ key: "filename", label: t("file") }, { key: "when", label: t("when") }, { key: "peer", label: t("source"), value: (r) => r.from },
        { key: "size", label: t("size") }]}
      actions=${() => html`<button type="button" disabled=${!files.length} onClick=${reset}>${t("reset")}</button>`} />
    ${file && html`<h3>${file.name}</h3><pre class="file-text" tabIndex="0">${file.text}</pre>`}
    ${system && syslog && html`<h2>${t("syslog")}</h2>
      <${List} label=${t("syslog")} rows=${syslog.map((r, i) => ({ ...r, n: i }))} rowKey=${(r) => r.n} empty=${t("syslog_empty")}
        columns=${[{ key: "time", label: t("time"), render: (r) => localTime(Number(r.time) / 1000) },
          { key: "level", label: t("severity") }, { key: "msg", label: t("text") }]} />`}
  </div>`;
}
