// The trunk editor (#/trunks/ID, #/trunks/new): every setting of a trunk
// as /rest/domain/{d}/edit_trunk/{id} answers it (each column with its
// default), grouped by domain/trunk_layout.js.  A save sends only the
// changed fields, as strings (another JSON type would store "", and an
// unchanged default sent would pin it), then reads the trunk again and
// names a field the server did not keep.  The password is never answered:
// left empty it is kept, a typed one replaces it, "Clear" removes it.  A
// new trunk goes to /rest/domain/{d}/domain_trunks with its inbound
// numbers ("dids").  Another domain's global trunk is shown, not edited.
import { loadDescriptors } from "../kit/descriptors.js";
import { Facts } from "../kit/facts.js";
import { checkStored, problemOf } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { failureText, useRead } from "../kit/read.js";
import { go, link } from "../kit/route.js";
import { get, path, post } from "../kit/server.js";
import { domain, kind, visibility } from "../kit/state.js";
import { text, textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { trunkForm } from "./trunk_layout.js";

const t = textsOf("domain.trunk_editor");
const label = (item) => text("fields.trunks." + item);

// Whether the domain's administrators may write trunks ("trunk_dom_admin").
export const mayWriteTrunks = () => !["false", false].includes(visibility.value?.trunk_dom_admin);

// The inbound numbers typed one a line (or separated by blanks or commas).
export function numbersOf(typed) {
  return String(typed ?? "").split(/[\s,;]+/).map((n) => n.trim()).filter(Boolean);
}

// What a choice shows for a stored value.
function shown(field, value) {
  if (field.kind === "switch") return t(value === "true" ? "yes" : "no");
  const choice = field.kind === "choice" ? field.choices.find((c) => c.value === value) : undefined;
  return choice && !choice.data ? choice.label : { data: choice?.label ?? value };
}

export default function TrunkEditor({ id }) {
  const d = domain.value;
  const described = useRead(() => loadDescriptors().then((ds) => ds.tables?.trunks ?? []), [], { problemOf: () => t("no_descriptors") });
  const trunk = useRead(() => (id ? get(path`/rest/domain/${d}/edit_trunk/${id}`).then((row) => row ?? {}) : Promise.resolve({})), [d, id],
    { problemOf: (e) => (e?.status === 404 ? t("not_found") : failureText(e)) });
  const listed = useRead(() => (id ? get(path`/rest/domain/${d}/domain_trunks`)
    .then((l) => (Array.isArray(l) ? l : []).find((r) => String(r.id) === String(id)) ?? {}, () => ({})) : Promise.resolve(null)), [d, id]).data;
  const columns = described.data;
  const stored = trunk.data;
  const problem = described.problem || trunk.problem;
  const read = async () => (await trunk.reload()) ?? {};
  const back = html`<p><a href=${link("trunks")}>${t("back")}</a></p>`;
  const wrap = (body, title) => html`<section class="trunk" data-screen="trunk">${back}<h1>${title}</h1>${body}</section>`;
  if (!id && !mayWriteTrunks()) return wrap(html`<p class="message error" role="alert">${t("no_right")}</p>`, t("title_new"));
  if (problem) return wrap(html`<p class="message error" role="alert">${problem}</p>`, t("title_new"));
  if (!columns || !stored || (id && !listed)) return wrap(html`<p role="status">${t("loading")}</p>`, t("title_new"));
  const groups = trunkForm(columns, { withGlobal: kind.value === "admin" })
    .map((g) => ({ legend: t("group_" + g.id), fields: g.fields }));
  const title = id ? t("title", { name: stored.name ?? "" }) : t("title_new");
  if (id && listed && (listed.own === false || !mayWriteTrunks()))
    return wrap(html`<p class="note">${t("read_only")}</p>
      ${groups.map((g) => html`<h2 key=${g.legend}>${g.legend}</h2><${Facts} label=${g.legend}
        facts=${g.fields.filter((f) => f.kind !== "secret").map((f) => [f.label, shown(f, String(stored[f.name] ?? ""))])} />`)}`, title);
  const fields = groups.flatMap((g) => g.fields);
  const save = async (changes) => {
    if (!id) {
      const { dids, ...columnsChanged } = changes;
      const made = await post(path`/rest/domain/${d}/domain_trunks`, { ...columnsChanged, dids: numbersOf(dids) });
      if (!(Number(made) > 0)) throw new Error(t("not_made"));
      toast(t("made", { name: changes.name }));
      go("trunks", [String(made)]);
      return t("made", { name: changes.name });
    }
    await post(path`/rest/domain/${d}/edit_trunk/${id}`, changes);
    const again = await read();
    // A capture time is stored with its expiry, not as typed.
    const { pcap, ...compared } = changes;
    checkStored(compared, again, fields, (list) => t("not_stored", { fields: list }), label);
    return t("saved");
  };
  const numbers = { legend: t("group_dids"), fields: [{ name: "dids", kind: "lines", label: t("dids"), rows: 3, inputmode: "tel",
    check: (v) => numbersOf(v).map((n) => problemOf({ kind: "telephone" }, n)).find(Boolean) ?? "" }] };
  return wrap(html`<${Form} groups=${id ? groups : [...groups, numbers]} stored=${stored} onSave=${save}
    submitLabel=${id ? t("save") : t("create")} />`, title);
}
