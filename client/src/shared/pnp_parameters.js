// The plug-and-play parameters of the phone files at one level: the
// domain's (#/pnp-parameters), an extension's (its editor's tab,
// domain/extension_parameters.js) or the system's
// (system/pnp_parameters.js).  The form is generated from the resource's
// own list (`{base}`: name, label, vendor, text area or one line, the
// form its values take where the description declares one, the value that
// applies without this level's, and whether this level overrides it),
// grouped by vendor; a value of the wrong form is refused on its field.  "Save" posts the name and value (a
// one-line value loses its white space on the server); "Use the default"
// deletes this level's value (DELETE ?name=, the system's by an empty
// value).  Every write reads the list again.
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Problem, useRead } from "../kit/read.js";
import { get, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.pnp_parameters");

// The parameters by vendor, in the list's order: [{ vendor, items }].
export function byVendor(list) {
  const groups = [];
  for (const p of list ?? []) {
    const vendor = p.vendor || "";
    let group = groups.find((g) => g.vendor === vendor);
    if (!group) groups.push((group = { vendor, items: [] }));
    group.items.push(p);
  }
  return groups;
}

// What a parameter's declared form adds to its field: the kind, a
// number's bounds, a choice's values (the server's data).
export function formOf(parameter) {
  if (!parameter.form || parameter.form === "text") return {};
  const form = { kind: parameter.form };
  if (parameter.min !== undefined && parameter.min !== "") form.min = Number(parameter.min);
  if (parameter.max !== undefined && parameter.max !== "") form.max = Number(parameter.max);
  if (parameter.form === "choice")
    form.choices = String(parameter.values ?? "").split("|").map((value) => ({ value, label: value, data: true }));
  return form;
}

function Parameter({ parameter, base, system, onChanged }) {
  const label = parameter.display || parameter.name;
  const field = { name: parameter.name, kind: parameter.textarea ? "lines" : "text", ...formOf(parameter), label, showName: true, required: true,
    missing: "shared.pnp_parameters.empty",
    placeholder: parameter.default, note: parameter.override ? t("own_value") : t("default_is", { value: parameter.default || t("nothing") }) };
  // Writes, reads the list again and says what the parameter holds now.
  const write = async (work, kept) => {
    await work();
    const now = (await onChanged()).find((p) => p.name === parameter.name);
    if (!now?.override !== !kept) throw new Error(t("not_saved", { name: label }));
  };
  const save = async (values) => {
    await write(() => post(base, { name: parameter.name, value: values[parameter.name] }), true);
    return t("saved", { name: label });
  };
  const reset = async () => {
    await write(() => (system ? post(base, { name: parameter.name, value: "" }) : remove(base + query({ name: parameter.name }))), false);
    return t("reset_done", { name: label });
  };
  return html`<${Form} sends="all" className="form parameter" groups=${[{ fields: [field] }]}
    stored=${{ [parameter.name]: parameter.override ? parameter.value : "" }} submitLabel=${t("save_named", { name: label })}
    onSave=${save} more=${parameter.override ? [{ label: t("reset_named", { name: label }), run: reset }] : []} />`;
}

// The parameters of one level; `base` is its parameters resource.
export function Parameters({ base, system = false }) {
  const read = useRead(() => get(base).then((a) => (Array.isArray(a) ? a : [])), [base]);
  const list = read.data ?? (read.problem ? [] : null);
  if (!list) return html`<p role="status">${t("loading")}</p>`;
  return html`<div class="pnp-parameters">
    <${Problem} text=${read.problem} />
    ${list.length === 0 && html`<p class="empty">${t("none")}</p>`}
    ${byVendor(list).map((g) => html`<fieldset class="group" key=${g.vendor}><legend>${g.vendor || t("every_vendor")}</legend>
      ${g.items.map((p) => html`<${Parameter} key=${p.name} parameter=${p} base=${base} system=${system}
        onChanged=${async () => (await read.reload()) ?? []} />`)}
    </fieldset>`)}
  </div>`;
}
