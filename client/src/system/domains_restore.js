// Restoring a domain's backup (PUT /rest/system/domains/{name} with the
// archive): the server adds every row of the backup to the domain as a new
// row and removes or replaces nothing, so a domain that already holds rows
// (its trunks, dial plans, permission groups, key templates, locations,
// address-book entries) gets those of the backup a second time; accounts
// and phones are the exception (their names and addresses exist already).
// The question before sending names what the chosen domain holds that
// the backup adds again, and the form offers a new, empty domain instead
// (made first, POST /rest/system/domains).
import { confirmAction } from "../kit/dialog.js";
import { readDialPlans } from "../kit/domain_lists.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { get, path, post, put, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { createdKey, typedNames } from "./domain_properties.js";

const t = textsOf("system.domains");
const list = (answer) => (Array.isArray(answer) ? answer : []);
const names = (rows) => rows.map((r) => r.name).filter(Boolean);

// What a domain holds of the rows a restore adds again: [{ kind, names }]
// or, for the address book, { kind, n }; kinds it holds none of are left
// out.
export async function domainHoldings(d, read = get) {
  const [trunks, plans, groups, templates, locations, book] = await Promise.all([
    read(path`/rest/domain/${d}/domain_trunks`).then((r) => names(list(r).filter((x) => x.own)), () => []),
    readDialPlans(d).then((r) => names(list(r).filter((x) => x.local)), () => []),
    read(path`/rest/domain/${d}/groups`).then((r) => names(list(r)), () => []),
    read(path`/rest/domain/${d}/button_templates` + query({ id: "names" })).then((r) => names(list(r)), () => []),
    read(path`/rest/domain/${d}/locations`).then((r) => names(list(r)), () => []),
    read(path`/rest/domain/${d}/adrbook` + query({ length: 1000000, page: 1 })).then((r) => list(r).length, () => 0),
  ]);
  return [["trunks", trunks], ["dial_plans", plans], ["groups", groups], ["key_templates", templates], ["locations", locations]]
    .filter(([, found]) => found.length).map(([kind, found]) => ({ kind, names: found }))
    .concat(book ? [{ kind: "book", n: book }] : []);
}

// The holdings in words: "trunks Carrier, Out; 12 address-book entries".
export function holdingsText(holdings, tr = t) {
  return holdings.map((h) => (h.n !== undefined ? tr("held_book", { n: h.n }) : tr("held_" + h.kind, { names: h.names.join(", ") })))
    .join("; ");
}

export function Restore({ domains, onRestored }) {
  const fields = (values) => [
    { name: "domain", kind: "choice", label: t("restore_into"), default: "",
      choices: [{ value: "", label: t("new_domain") }, ...domains.map((n) => ({ value: n, label: n, data: true }))] },
    ...(values.domain ? [] : [{ name: "name", kind: "text", label: t("new_name"), required: true, missing: "system.domains.no_name" }]),
    { name: "file", kind: "file", label: t("backup_file"), accept: ".tar,application/x-tar", required: true,
      missing: "system.domains.choose_file" },
  ];
  const restore = async ({ domain, name, file: [file] }) => {
    let into = domain;
    if (!into) {
      const [typed] = typedNames(name ?? "");
      if (!(await confirmAction({ title: t("restore_new_title", { domain: typed }), text: t("restore_new_text", { file: file.name }),
        confirm: t("restore"), danger: false }))) return false;
      const made = createdKey(await post("/rest/system/domains", [typed]));
      if (made !== "created") throw new FieldProblem("name", t(made));
      into = typed;
    } else {
      const held = await domainHoldings(into);
      const text = held.length ? t("restore_adds", { domain: into, held: holdingsText(held) }) : t("restore_text", { file: file.name });
      if (!(await confirmAction({ title: t("restore_title", { domain: into }), text, confirm: t("restore") }))) return false;
    }
    await put(path`/rest/system/domains/${into}`, file, { type: "application/x-tar" });
    onRestored();
    return t(domain ? "restored" : "restored_new", { domain: into });
  };
  return html`<${Form} sends="all" groups=${(values) => [{ legend: t("restore_legend"), fields: fields(values) }]}
    submitLabel=${t("restore")} submitClass="" onSave=${restore} />`;
}
