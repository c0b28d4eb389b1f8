// Creating accounts: one extension with its names, personal data, phones
// and passwords, or accounts of another kind by name, through
// /rest/domain/{d}/addacc.  Passwords left empty are drawn in the browser
// and shown once (to copy or print), as nobody can read them later.
import { useState } from "preact/hooks";
import { loadDescriptors } from "../kit/descriptors.js";
import { Dialog } from "../kit/dialog.js";
import { accountsChanged, readDialPlans } from "../kit/domain_lists.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { drawPassword } from "../kit/password.js";
import { useAction, useRead } from "../kit/read.js";
import { get, path, post, refusalOf, ServerError } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { text, textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { readPasswordRules, secretProblem } from "../shared/account_passwords.js";
import { displayColumn } from "./account_kinds.js";
import { accountList, accountNames } from "./accounts_names.js";

const t = textsOf("domain.accounts");
const noRules = { policy: "", allowEmpty: false };
const kt = textsOf("domain.account_kinds");

// The refusal of addacc as a text: the name in use, the domain's limit
// (read from /rest/domain/{d}/status/{table}, which answers the limit of
// extensions with their selector "extensions-full"), or the refusal's word.
function answerOf(error) {
  try {
    return JSON.parse(error.body || "{}") ?? {};
  } catch {
    return {};
  }
}

export async function refusalText(error, d, table, name) {
  if (!(error instanceof ServerError)) throw error;
  const body = answerOf(error);
  if (body.over_limit) {
    const status = await get(path`/rest/domain/${d}/status/${table === "extensions" ? "extensions-full" : table}`).catch(() => ({}));
    const n = typeof status?.limit === "number" ? status.limit : "?";
    return table === "extensions" ? t("over_limit_extensions", { n }) : t("over_limit", { n });
  }
  if (body.error === "user_exists") return t("in_use", { name });
  if (["no_username", "invalid_user_type", "limit_reached", "not_an_object"].includes(body.error)) return t("refused_" + body.error);
  return null;
}

// The refusal as the form shows it: a name in use, or past the domain's
// limit, beside the names; a refusal that names its own field (a value of
// the wrong form) as the server gave it, which the kit's form puts there.
async function refused(error, d, table, name, field) {
  if (refusalOf(error)) return error;
  const message = (await refusalText(error, d, table, name)) ?? text("kit.server." + error.reason);
  const body = error instanceof ServerError ? answerOf(error) : {};
  return body.over_limit || body.error === "user_exists" ? new FieldProblem(field, message) : new Error(message);
}

// The values typed, without the empty ones (a new account takes the
// server's defaults for them).
const typedOnly = (values) => Object.fromEntries(Object.entries(values).filter(([, v]) => v !== ""));

// The passwords of the new extension, shown once.
function Shown({ shown, onClose }) {
  const action = useAction({ toasts: true });
  const lines = [t("shown_sip", { password: shown.password }), t("shown_web", { password: shown.web_pass })];
  return html`<${Dialog} open=${true} title=${t("created", { name: shown.name })} onClose=${onClose}>
    <p>${t("shown_once")}</p>
    <dl class="shown-secrets">
      <div><dt>${t("sip_password")}</dt><dd><code>${shown.password}</code></dd></div>
      <div><dt>${t("web_password")}</dt><dd><code>${shown.web_pass}</code></dd></div>
    </dl>
    <div class="dialog-buttons">
      <button type="button" onClick=${() => action.run({ work: () => navigator.clipboard?.writeText(lines.join("\n")), done: t("copied") })}>${t("copy")}</button>
      <button type="button" onClick=${() => globalThis.print()}>${t("print")}</button>
      <button type="button" class="primary" onClick=${onClose}>${t("close")}</button>
    </div>
  <//>`;
}

export function NewExtension({ onDone }) {
  const d = domain.value;
  const [open, setOpen] = useState(false);
  const [shown, setShown] = useState(null);
  // Read anew each time the dialog opens.
  const plans = useRead(() => (open ? readDialPlans(d, { fresh: true }).catch(() => []) : Promise.resolve([])), [open, d]).data ?? [];
  const rules = useRead(() => (open ? readPasswordRules(d).catch(() => noRules) : Promise.resolve(noRules)), [open, d]).data ?? noRules;
  const secret = (name, label) => ({ name, kind: "text", type: "password", label, check: (v) => secretProblem(rules, name, v) });
  const fields = [
    { name: "account_ext", kind: "text", label: t("names"), required: true, autocomplete: "off", check: (v) => accountNames(v).problem },
    { name: "first_name", kind: "text", label: t("first_name") },
    { name: "last_name", kind: "text", label: t("last_name") },
    { name: "email", kind: "email", multiple: true, label: t("email") },
    { name: "cell", kind: "phone_number", multiple: true, label: t("cell") },
    { name: "mac", kind: "mac", multiple: true, label: t("macs") },
    { name: "dialplan", kind: "choice", label: t("dial_plan"),
      choices: [{ value: "", label: t("default_plan") }, ...plans.map((p) => ({ value: String(p.value), label: p.name, data: true }))] },
    secret("password", t("sip_password")),
    secret("web_pass", t("web_password")),
    { ...secret("mb_pin", t("pin")), type: "text", inputmode: "numeric", autocomplete: "off" },
  ];
  const save = async (values) => {
    const body = { type: "extensions", ...typedOnly(values) };
    body.account_ext = accountNames(values.account_ext).names.join("/");
    body.password ||= drawPassword();
    body.web_pass ||= drawPassword();
    const name = body.account_ext.split("/")[0];
    try {
      await post(path`/rest/domain/${d}/addacc`, body);
    } catch (error) {
      throw await refused(error, d, "extensions", name, "account_ext");
    }
    accountsChanged(d);
    setOpen(false);
    setShown({ name, password: body.password, web_pass: body.web_pass });
    onDone();
    return t("created", { name });
  };
  return html`<button type="button" class="primary" onClick=${() => setOpen(true)}>${t("new_extension")}</button>
    <${Dialog} open=${open} title=${t("new_extension")} onClose=${() => setOpen(false)}>
      <p class="note">${t("empty_drawn")}</p>
      ${open && html`<${Form} sends="all" groups=${[{ legend: t("extension"), fields }]} submitLabel=${t("create")} onSave=${save}
        onCancel=${() => setOpen(false)} cancelLabel=${t("cancel")} />`}
    <//>
    ${shown && html`<${Shown} shown=${shown} onClose=${() => setShown(null)} />`}`;
}

// Accounts of another kind: blank-separated names ("500/sales 501"),
// then the display name of each, which addacc leaves blank.
export function NewAccounts({ kind, table, onDone }) {
  const d = domain.value;
  const [open, setOpen] = useState(false);
  const column = useRead(() => loadDescriptors().then((ds) => displayColumn(ds, table), () => ""), [table]).data ?? "";
  const fields = [
    { name: "account", kind: "text", label: t("names_list"), required: true, check: (v) => accountList(v).problem },
    ...(column ? [{ name: "display", kind: "text", label: t("display_name") }] : []),
  ];
  const save = async (values) => {
    const { accounts } = accountList(values.account);
    let answer;
    try {
      answer = await post(path`/rest/domain/${d}/addacc`, { type: table, account: accounts.map((a) => a.join("/")).join(" ") });
    } catch (error) {
      throw await refused(error, d, table, accounts[0][0], "account");
    }
    accountsChanged(d);
    const skipped = new Set(answer?.over_limit ?? []);
    const made = accounts.map((a) => a[0]).filter((n) => !skipped.has(n));
    if (values.display?.trim() && column)
      for (const name of made) await post(path`/rest/domain/${d}/user_settings/${name}`, { [column]: values.display });
    setOpen(false);
    onDone();
    const message = skipped.size ? t("made_some", { made: made.join(" "), skipped: [...skipped].join(" ") }) : t("made", { names: made.join(" ") });
    toast(message);
    return message;
  };
  return html`<button type="button" class="primary" onClick=${() => setOpen(true)}>${t("new_of", { kind: kt(kind + "_one") })}</button>
    <${Dialog} open=${open} title=${t("new_of", { kind: kt(kind + "_one") })} onClose=${() => setOpen(false)}>
      ${open && html`<${Form} sends="all" groups=${[{ legend: kt(kind), fields }]} submitLabel=${t("create")} onSave=${save}
        onCancel=${() => setOpen(false)} cancelLabel=${t("cancel")} />`}
    <//>`;
}
