// The extension editor's aliases (/rest/account/{address}/alias): the
// names and numbers the account is reached under, each with its display
// form, text, comment and announcement; one is the primary.  A name
// another account holds is refused by the server (answered 404), and the
// last alias cannot be deleted, so it offers no delete.
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { errorText, get, path, post, remove, ServerError } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";

const t = textsOf("domain.extension_aliases");

// The answer's rows ({ ID: {...} }) as a list with their ids, primary first.
export function aliasRows(answer) {
  return Object.entries(answer ?? {})
    .map(([id, row]) => ({ id, ...row }))
    .sort((a, b) => Number(b.primary) - Number(a.primary) || Number(a.id) - Number(b.id));
}

function AliasRow({ row, base, last, onChange, setMessage }) {
  const [text, setText] = useState(row.text ?? "");
  const [comment, setComment] = useState(row.comment ?? "");
  const act = async (work, done) => {
    try {
      await work();
      setMessage(done);
    } catch (error) {
      setMessage(errorText(error));
    }
    onChange();
  };
  const shown = row.display || row.name;
  return html`<li class="alias">
    <strong>${shown}</strong>${row.primary && html` <span class="badge">${t("primary")}</span>`}
    ${row.display && row.display !== row.name && html` <span class="note">${t("dialled", { name: row.name })}</span>`}
    <div class="alias-fields">
      <label>${t("text")} <input value=${text} onInput=${(e) => setText(e.currentTarget.value)} /></label>
      <label>${t("comment")} <input value=${comment} onInput=${(e) => setComment(e.currentTarget.value)} /></label>
      <button type="button" onClick=${() => act(() => post(base + path`/${row.id}`, { text, comment }), t("saved", { name: shown }))}>
        ${t("save_named", { name: shown })}</button>
      ${!row.primary && html`<button type="button" onClick=${() => act(() => post(base + path`/${row.id}`, { primary: true }), t("now_primary", { name: shown }))}>
        ${t("make_primary", { name: shown })}</button>`}
      <${Upload} label=${t("announcement", { name: shown })} accept="audio/wav,.wav" maxBytes=${8 * 1024 * 1024}
        onFile=${(file) => act(() => post(base + path`/${row.id}`, file, { type: "audio/wav" }), t("announcement_stored"))} />
      ${row.wav && html`<span class="note">${t("has_announcement")}</span>`}
      ${!last && html`<button type="button" class="danger" onClick=${async () => {
        if (await confirmAction({ title: t("delete_title", { name: shown }), confirm: t("delete") }))
          act(() => remove(base + path`/${row.id}`), t("deleted", { name: shown }));
      }}>${t("delete_named", { name: shown })}</button>`}
    </div>
  </li>`;
}

export default function Aliases({ domain, account, reload }) {
  const base = path`/rest/account/${account + "@" + domain}/alias`;
  const [rows, setRows] = useState(null);
  const [name, setName] = useState("");
  const [message, setMessage] = useState("");
  const read = () => get(base).then((a) => setRows(aliasRows(a)), (e) => { setRows([]); setMessage(errorText(e)); });
  useEffect(() => { read(); }, [account]);
  const changed = () => { read(); reload(); };
  const add = async (e) => {
    e.preventDefault();
    const typed = name.trim();
    if (!typed || /\s/.test(typed) || /[<>"'&]/.test(typed)) return setMessage(t("bad_name"));
    try {
      await post(base, { display: typed });
      setMessage(t("added", { name: typed }));
      setName("");
    } catch (error) {
      setMessage(error instanceof ServerError && error.status === 404 ? t("in_use", { name: typed }) : errorText(error));
    }
    changed();
  };
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  return html`<div class="aliases">
    <ul class="alias-list">${rows.map((row) => html`<${AliasRow} key=${row.id} row=${row} base=${base} last=${rows.length <= 1}
      onChange=${changed} setMessage=${setMessage} />`)}</ul>
    <form class="alias-add" onSubmit=${add}>
      <label>${t("new")} <input value=${name} onInput=${(e) => setName(e.currentTarget.value)} /></label>
      <button type="submit" class="primary">${t("add")}</button>
    </form>
    <p class="message" role="status">${message}</p>
  </div>`;
}
