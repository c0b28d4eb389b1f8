// Emergency locations (#/locations, #/locations/ID, #/locations/new): the
// domain's locations (/rest/domain/{d}/locations) with the default one
// and the account that holds each; a location's address made or changed
// in a form from the descriptors' "locations" columns; made the domain's
// default, given to an account, or deleted after asking.  Below, every
// extension with its effective location (/rest/domain/{d}/location),
// where an extension's own location is set (empty: the domain's default).
import { useEffect, useState } from "preact/hooks";
import { AccountPicker } from "../kit/account_picker.js";
import { loadDescriptors } from "../kit/descriptors.js";
import { confirmAction, Dialog } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { go, link } from "../kit/route.js";
import { errorText, get, path, post, query, remove } from "../kit/server.js";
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
  const [columns, setColumns] = useState(null);
  const [stored, setStored] = useState(id ? null : {});
  const [problem, setProblem] = useState("");
  useEffect(() => {
    loadDescriptors().then((ds) => {
      const byName = new Map((ds.tables?.locations ?? []).map((c) => [c.name, c]));
      setColumns(addressColumns.filter((n) => byName.has(n)).map((n) => ({ ...byName.get(n), kind: "text", label: t("col_" + n), required: n === "name" })));
    }, () => setProblem(t("no_descriptors")));
    if (id)
      get(path`/rest/domain/${d}/locations`).then((l) => {
        const found = (Array.isArray(l) ? l : []).find((x) => String(x.id) === String(id));
        if (found) setStored(found);
        else setProblem(t("not_found"));
      }, (e) => setProblem(errorText(e)));
  }, [d, id]);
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
  const [picked, setPicked] = useState([]);
  const [problem, setProblem] = useState("");
  const submit = (e) => {
    e.preventDefault();
    if (!picked.length) return setProblem(t("pick_account"));
    onGive(picked[0]);
  };
  return html`<${Dialog} open=${true} title=${t("give_title", { name: location.name })} onClose=${onClose}>
    <form onSubmit=${submit} noValidate>
      <${AccountPicker} label=${t("account")} accounts=${accounts} value=${picked} onChange=${setPicked} single />
      ${problem && html`<p class="problem" role="alert">${problem}</p>`}
      <div class="dialog-buttons"><button type="button" onClick=${onClose}>${t("cancel")}</button>
        <button type="submit" class="primary">${t("give")}</button></div>
    </form>
  <//>`;
}

function LocationList() {
  const d = domain.value;
  const [rows, setRows] = useState(null);
  const [extensions, setExtensions] = useState({ extensions: [], locations: [] });
  const [accounts, setAccounts] = useState([]);
  const [giving, setGiving] = useState(null);
  const [message, setMessage] = useState("");
  const read = async () => {
    try {
      const [list, effective] = await Promise.all([get(path`/rest/domain/${d}/locations`), get(path`/rest/domain/${d}/location`)]);
      setRows(Array.isArray(list) ? list : []);
      setExtensions({ extensions: effective?.extensions ?? [], locations: effective?.locations ?? [] });
    } catch (error) {
      setMessage(errorText(error));
      setRows((r) => r ?? []);
    }
  };
  useEffect(() => {
    read();
    get(path`/rest/domain/${d}/users`).then((u) => setAccounts((Array.isArray(u) ? u : []).filter((a) => a.usertype === "extensions")), () => {});
  }, [d]);
  const write = async (request, done) => {
    try {
      await request();
      setMessage(done);
    } catch (error) {
      setMessage(errorText(error));
    }
    read();
  };
  const makeDefault = (r) => write(() => post(path`/rest/domain/${d}/locations` + query({ id: r.id }), { active: "true" }), t("made_default", { name: r.name }));
  const give = (r, user) => {
    setGiving(null);
    write(() => post(path`/rest/domain/${d}/locations` + query({ id: r.id }), { user }), t("given", { name: r.name, account: user }));
  };
  const drop = async (r) => {
    if (!(await confirmAction({ title: t("delete_title", { name: r.name }), confirm: t("delete") }))) return;
    write(() => remove(path`/rest/domain/${d}/locations` + query({ id: r.id })), t("deleted", { name: r.name }));
  };
  const setOwn = (user, loc) => write(() => post(path`/rest/domain/${d}/location`, { user, loc }), t("set_own", { account: user }));
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  const columns = [
    { key: "name", label: t("col_name"), render: (r) => html`<a href=${link("locations", [String(r.id)])}>${r.name || t("unnamed")}</a>` },
    { key: "address", label: t("address"), value: addressOf },
    { key: "active", label: t("default"), value: (r) => (r.active ? t("yes") : "") },
    { key: "user", label: t("holder"), value: (r) => r.user },
    { key: "actions", label: t("actions"), sort: false, search: false, render: (r) => html`<span class="row-actions">
      ${!r.active && html`<button type="button" onClick=${() => makeDefault(r)}>${t("make_default_named", { name: r.name })}</button>`}
      <button type="button" onClick=${() => setGiving(r)}>${t("give_named", { name: r.name })}</button>
      <button type="button" class="danger" onClick=${() => drop(r)}>${t("delete_named", { name: r.name })}</button></span>` },
  ];
  return html`<section class="locations" data-screen="locations">
    <h1>${t("title")}</h1>
    <p class="message" role="status">${message}</p>
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.id} columns=${columns} empty=${t("none")}
      actions=${() => html`<a class="button primary" href=${link("locations", ["new"])}>${t("new")}</a>`} />
    <h2>${t("extensions")}</h2>
    <${List} label=${t("extensions")} rows=${extensions.extensions} rowKey=${(r) => r.user} empty=${t("no_extensions")} columns=${[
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
