// The extension editor's aliases (/rest/account/{address}/alias): the
// names and numbers the account is reached under, each with its display
// form, text, comment and announcement; one is the primary.  A name
// another account holds is refused by the server (answered 404), and the
// last alias cannot be deleted, so it offers no delete.
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, path, post, remove, ServerError } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";

const t = textsOf("domain.extension_aliases");

// The answer's rows ({ ID: {...} }) as a list with their ids, primary first.
export function aliasRows(answer) {
  return Object.entries(answer ?? {})
    .map(([id, row]) => ({ id, ...row }))
    .sort((a, b) => Number(b.primary) - Number(a.primary) || Number(a.id) - Number(b.id));
}

function AliasRow({ row, base, last, action, onChange }) {
  const shown = row.display || row.name;
  const act = (work, done, ask) => action.run({ ask, work, done, after: onChange });
  const fields = [{ name: "text", kind: "text", label: t("text") }, { name: "comment", kind: "text", label: t("comment") }];
  const save = async (values) => {
    try {
      await post(base + path`/${row.id}`, values);
    } finally {
      onChange();
    }
    return t("saved", { name: shown });
  };
  return html`<li class="alias">
    <strong>${shown}</strong>${row.primary && html` <span class="badge">${t("primary")}</span>`}
    ${row.display && row.display !== row.name && html` <span class="note">${t("dialled", { name: row.name })}</span>`}
    <${Form} sends="all" className="form alias-fields" label=${shown} groups=${[{ fields }]}
      stored=${{ text: row.text ?? "", comment: row.comment ?? "" }} submitLabel=${t("save_named", { name: shown })} submitClass=""
      onSave=${save} end=${html`
        ${!row.primary && html`<button type="button" onClick=${() => act(() => post(base + path`/${row.id}`, { primary: true }),
          t("now_primary", { name: shown }))}>${t("make_primary", { name: shown })}</button>`}
        <${Upload} label=${t("announcement", { name: shown })} accept="audio/wav,.wav" maxBytes=${8 * 1024 * 1024}
          onFile=${(file) => act(() => post(base + path`/${row.id}`, file, { type: "audio/wav" }), t("announcement_stored"))} />
        ${row.wav && html`<span class="note">${t("has_announcement")}</span>`}
        ${!last && html`<button type="button" class="danger" onClick=${() => act(() => remove(base + path`/${row.id}`),
          t("deleted", { name: shown }), { title: t("delete_title", { name: shown }), confirm: t("delete") })}>
          ${t("delete_named", { name: shown })}</button>`}`} />
  </li>`;
}

export default function Aliases({ domain, account, reload }) {
  const base = path`/rest/account/${account + "@" + domain}/alias`;
  const action = useAction();
  const read = useRead(() => get(base).then(aliasRows), [base]);
  const changed = () => { read.reload(); reload(); };
  const add = async ({ display }) => {
    const typed = display.trim();
    try {
      await post(base, { display: typed });
    } catch (error) {
      if (error instanceof ServerError && error.status === 404) throw new FieldProblem("display", t("in_use", { name: typed }));
      throw error;
    } finally {
      changed();
    }
    return t("added", { name: typed });
  };
  const rows = read.data ?? (read.problem ? [] : null);
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  return html`<div class="aliases">
    <${Problem} text=${read.problem} />
    <ul class="alias-list">${rows.map((row) => html`<${AliasRow} key=${row.id} row=${row} base=${base} last=${rows.length <= 1}
      action=${action} onChange=${changed} />`)}</ul>
    <${Form} sends="all" resets className="form alias-add" groups=${[{ fields: [{ name: "display", kind: "text", label: t("new"),
      required: true, check: (v) => (/\s/.test(v.trim()) || /[<>"'&]/.test(v) ? "domain.extension_aliases.bad_name" : "") }] }]}
      submitLabel=${t("add")} onSave=${add} />
    <${Outcome} of=${action} />
  </div>`;
}
