// Emergency locations (#/locations, #/locations/ID, #/locations/new): the
// domain's locations (/rest/domain/{d}/locations) with the default one
// and the account that holds each; a location's address made or changed
// in a form from the descriptors' "locations" columns; made the domain's
// default, given to an account, or deleted after asking.  Below, every
// extension with its effective location (/rest/domain/{d}/location),
// where an extension's own location is set (empty: the domain's default).
import { useState } from "preact/hooks";
import { loadDescriptors } from "../kit/descriptors.js";
import { Dialog } from "../kit/dialog.js";
import { useAccounts } from "../kit/domain_lists.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { go, link } from "../kit/route.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";

const t = textsOf("domain.locations");
// The columns of a location the form shows, in its order; the others are
// the server's own (domain, timestamp, url).
export const addressColumns = ["name", "comment", "street", "apartment", "city", "state", "zip", "country", "latitude", "longitude"];

// The address of a location on one line.
export function addressOf(l) {
  return [l.street, l.apartment, [l.zip, l.city].filter(Boolean).join(" "), l.state, l.country].filter(Boolean).join(", ");
}

function LocationEditor({ id }) {
  const d = domain.value;
  const described = useRead(loadDescriptors, []);
  const location = useRead(async () => {
    if (!id) return {};
    const found = ((await get(path`/rest/domain/${d}/locations`)) ?? []).find?.((x) => String(x.id) === String(id));
    if (!found) throw new Error(t("not_found"));
    return found;
  }, [d, id]);
  const byName = new Map((described.data?.tables?.locations ?? []).map((c) => [c.name, c]));
  const columns = described.data && addressColumns.filter((n) => byName.has(n))
    .map((n) => ({ ...byName.get(n), kind: "text", label: t("col_" + n), required: n === "name" }));
  const stored = location.data;
  const problem = described.problem ? t("no_descriptors") : location.problem;
  const back = html`<p><a href=${link("locations")}>${t("back")}</a></p>`;
  if (problem || !columns || !stored)
    return html`<section data-screen="location">${back}<p role="status">${problem || t("loading")}</p></section>`;
  const save = async (changes) => {
    await post(path`/rest/domain/${d}/locations` + query({ id: id ?? undefined }), changes);
    toast(t("saved", { name: changes.name ?? stored.name }));
    go("locations");
    return t("saved", { name: changes.name ?? stored.name });
  };
  return html`<section class="location" data-screen="location">${back}
    <h1>${id ? t("edit_title", { name: stored.name }) : t("new")}</h1>
    <${Form} groups=${[{ legend: t("address"), fields: columns }]} stored=${stored} onSave=${save}
      submitLabel=${id ? t("save") : t("create")} />
  </section>`;
}

function GiveDialog({ location, accounts, onClose, onGive }) {
  const fields = [{ name: "account", kind: "accounts", label: t("account"), accounts, single: true, required: true, missing: "domain.locations.pick_account" }];
  return html`<${Dialog} open=${true} title=${t("give_title", { name: location.name })} onClose=${onClose}>
    <${Form} sends="all" groups=${[{ fields }]} submitLabel=${t("give")} onCancel=${onClose} cancelLabel=${t("cancel")}
      onSave=${({ account }) => { onGive(account); return false; }} />
  <//>`;
}

function LocationList() {
  const d = domain.value;
  const [giving, setGiving] = useState(null);
  const action = useAction();
  const { accounts } = useAccounts(d, "extensions");
  const read = useRead(async () => {
    const [list, effective] = await Promise.all([get(path`/rest/domain/${d}/locations`), get(path`/rest/domain/${d}/location`)]);
    return { rows: Array.isArray(list) ? list : [], extensions: { extensions: effective?.extensions ?? [], locations: effective?.locations ?? [] } };
  }, [d]);
  const write = (request, done, ask) => action.run({ ask, work: request, done, after: read.reload });
  const makeDefault = (r) => write(() => post(path`/rest/domain/${d}/locations` + query({ id: r.id }), { active: "true" }), t("made_default", { name: r.name }));
  const give = (r, user) => {
    setGiving(null);
    write(() => post(path`/rest/domain/${d}/locations` + query({ id: r.id }), { user }), t("given", { name: r.name, account: user }));
  };
  const drop = (r) => write(() => remove(path`/rest/domain/${d}/locations` + query({ id: r.id })), t("deleted", { name: r.name }),
    { title: t("delete_title", { name: r.name }), confirm: t("delete") });
  const setOwn = (user, loc) => write(() => post(path`/rest/domain/${d}/location`, { user, loc }), t("set_own", { account: user }));
  const rows = read.data?.rows ?? (read.problem ? [] : null);
  const extensions = read.data?.extensions ?? { extensions: [], locations: [] };
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  const columns = [
    { key: "name", label: t("col_name"), render: (r) => html`<a href=${link("locations", [String(r.id)])}>${r.name || t("unnamed")}</a>` },
    { key: "address", label: t("address"), value: addressOf },
    { key: "active", label: t("default"), value: (r) => (r.active ? t("yes") : "") },
    { key: "user", label: t("holder"), data: true, value: (r) => r.user },
    { key: "actions", label: t("actions"), sort: false, search: false, render: (r) => html`<span class="row-actions">
      ${!r.active && html`<button type="button" onClick=${() => makeDefault(r)}>${t("make_default_named", { name: r.name })}</button>`}
      <button type="button" onClick=${() => setGiving(r)}>${t("give_named", { name: r.name })}</button>
      <button type="button" class="danger" onClick=${() => drop(r)}>${t("delete_named", { name: r.name })}</button></span>` },
  ];
  return html`<section class="locations" data-screen="locations">
    <h1>${t("title")}</h1>
    <${Problem} text=${read.problem} />
    <${Outcome} of=${action} />
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.id} columns=${columns} empty=${t("none")}
      actions=${() => html`<a class="button primary" href=${link("locations", ["new"])}>${t("new")}</a>`} />
    <h2>${t("extensions")}</h2>
    <${List} label=${t("extensions")} rows=${extensions.extensions} rowKey=${(r) => r.user} sortedBy="user" empty=${t("no_extensions")} columns=${[
      { key: "user", label: t("account") },
      { key: "locname", label: t("effective"), value: (r) => r.locname || t("none_set") },
      { key: "own", label: t("own"), sort: false, search: false, render: (r) => html`<label class="hidden-label" for=${"own-" + r.user}>${t("own_of", { account: r.user })}</label>
        <select id=${"own-" + r.user} onChange=${(e) => setOwn(r.user, e.currentTarget.value)}>
          <option value="">${t("choose")}</option>
          <option value="0">${t("use_default")}</option>
          ${extensions.locations.map((l) => html`<option value=${String(l.id)}>${l.name}</option>`)}</select>` },
    ]} />
    ${giving && html`<${GiveDialog} location=${giving} accounts=${accounts} onClose=${() => setGiving(null)} onGive=${(user) => give(giving, user)} />`}
  </section>`;
}

export default function Locations({ route }) {
  const id = route?.parts?.[0];
  if (id) return html`<${LocationEditor} key=${id} id=${id === "new" ? null : id} />`;
  return html`<${LocationList} />`;
}
