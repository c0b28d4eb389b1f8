// An agent group's outbound list (/rest/acd/{a}/outbound): the numbers the
// group calls out to, paged on the server (its count, then a page), with
// numbers added (one per line; the server stores each once, in the
// domain's global form), a number or name changed, an entry reset (its
// status emptied, so it is called again) and deleted after asking.  Every
// write is a POST of a JSON array and the page is read again after it.
import { useEffect, useState } from "preact/hooks";
import { Dialog } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { failureText, Outcome, useAction } from "../kit/read.js";
import { get, post, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.outbound_list");
const size = 50;

// The numbers typed, one per line or separated by blanks or commas.
export function typedNumbers(text) {
  return [...new Set(String(text ?? "").split(/[\s,;]+/).filter(Boolean))];
}

export function OutboundList({ url }) {
  const [count, setCount] = useState(null);
  const [page, setPage] = useState(1);
  const [rows, setRows] = useState([]);
  const [editing, setEditing] = useState(null);
  const action = useAction();
  const read = async (at = page) => {
    const n = Number(await get(url)) || 0;
    const last = Math.max(1, Math.ceil(n / size));
    const shown = Math.min(at, last);
    setCount(n);
    setPage(shown);
    setRows(n ? await get(url + query({ page: shown, size })) : []);
  };
  // Reading is no action of the person's: only its failure is said.
  const readShown = (at) => read(at).catch((error) => action.setOutcome({ text: failureText(error), error: true }));
  useEffect(() => { readShown(1); }, [url]);
  const write = (entries, done, ask) => action.run({ ask, work: async () => {
    await post(url, entries);
    await read();
  }, done });
  const add = async (changes) => {
    const numbers = typedNumbers(changes.numbers);
    await post(url, numbers.map((number) => ({ number })));
    await read();
    return t("added", { n: numbers.length });
  };
  const remove = (row) => write([{ id: row.id }], t("deleted", { number: row.number }),
    { title: t("delete_title", { number: row.number }), confirm: t("delete") });
  const change = async (changes) => {
    await post(url, [{ id: editing.id, ...changes }]);
    await read();
    setEditing(null);
    return t("changed");
  };
  const columns = [
    { key: "number", label: t("number") }, { key: "name", label: t("name") }, { key: "status", label: t("status") },
    { key: "attempts", label: t("attempts") },
    { key: "actions", label: t("actions"), sort: false, search: false, render: (row) => html`<span class="row-actions">
      <button type="button" onClick=${() => setEditing(row)} aria-label=${t("change_named", { number: row.number })}>${t("change")}</button>
      <button type="button" onClick=${() => write([{ id: row.id, status: "" }], t("was_reset", { number: row.number }))}
        aria-label=${t("reset_named", { number: row.number })}>${t("reset")}</button>
      <button type="button" class="danger" onClick=${() => remove(row)}
        aria-label=${t("delete_named", { number: row.number })}>${t("delete")}</button></span>` },
  ];
  const pages = Math.max(1, Math.ceil((count ?? 0) / size));
  return html`<section class="outbound"><h2>${t("title")}</h2>
    <p role="status">${count === null ? "" : t("count", { n: count, page, pages })}</p>
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.id} columns=${columns} pageSize=${size} empty=${t("none")} />
    ${pages > 1 && html`<div class="list-actions">
      <button type="button" disabled=${page <= 1} onClick=${() => readShown(page - 1)}>${t("previous")}</button>
      <button type="button" disabled=${page >= pages} onClick=${() => readShown(page + 1)}>${t("next")}</button></div>`}
    <${Outcome} of=${action} />
    <${Form} sends="all" resets groups=${[{ legend: t("add_title"), fields: [{ name: "numbers", kind: "lines", label: t("numbers"), required: true }] }]}
      submitLabel=${t("add")} onSave=${add} />
    <${Dialog} open=${!!editing} title=${t("change_title", { number: editing?.number ?? "" })} onClose=${() => setEditing(null)}>
      ${editing && html`<${Form} groups=${[{ legend: t("entry"), fields: [
        { name: "number", kind: "text", label: t("number"), required: true }, { name: "name", kind: "text", label: t("name") }] }]}
        stored=${editing} submitLabel=${t("save")} onSave=${change} onCancel=${() => setEditing(null)} cancelLabel=${t("cancel")} />`}
    <//>
  </section>`;
}
