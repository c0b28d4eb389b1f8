// The extension editor's history: the change log (/rest/user/{address}/log,
// cleared after asking), the provisioning files served to its phones
// (/rest/user/{address}/generated: the list, one file, and the reset,
// which runs only from its button) and, for system administrators, the
// syslog lines its devices sent (/rest/user/{address}/syslog).
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { localTime } from "../kit/record_query.js";
import { errorText, get, path, query, remove } from "../kit/server.js";
import { session } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.extension_history");

export default function History({ domain, account }) {
  const base = path`/rest/user/${account + "@" + domain}`;
  const [log, setLog] = useState(null);
  const [files, setFiles] = useState(null);
  const [file, setFile] = useState(null);
  const [syslog, setSyslog] = useState(null);
  const [message, setMessage] = useState("");
  const system = session.value?.type === "admin";
  const read = () => {
    get(base + "/log").then((l) => setLog(Array.isArray(l) ? l : []), (e) => { setLog([]); setMessage(errorText(e)); });
    get(base + "/generated").then((g) => setFiles(g?.history ?? []), () => setFiles([]));
    if (system) get(base + "/syslog").then((s) => setSyslog(Array.isArray(s) ? s : []), () => setSyslog([]));
  };
  useEffect(() => { read(); }, [account]);
  const clear = async () => {
    if (!(await confirmAction({ title: t("clear_title", { name: account }), text: t("clear_text"), confirm: t("clear") }))) return;
    try {
      await remove(base + "/log");
      setMessage(t("cleared"));
    } catch (error) {
      setMessage(errorText(error));
    }
    read();
  };
  const reset = async () => {
    if (!(await confirmAction({ title: t("reset_title", { name: account }), confirm: t("reset") }))) return;
    try {
      await get(base + "/generated" + query({ reset: "true" }));
      setMessage(t("reset_done"));
    } catch (error) {
      setMessage(errorText(error));
    }
    read();
  };
  const open = async (row) => {
    try {
      setFile({ name: row.filename, text: await get(base + "/generated" + query({ id: row.id }), { as: "text" }) });
    } catch (error) {
      setMessage(errorText(error));
    }
  };
  if (!log || !files) return html`<p role="status">${t("loading")}</p>`;
  return html`<div class="history">
    <p class="message" role="status">${message}</p>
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
