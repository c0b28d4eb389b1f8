// Actions on the selected accounts: deleting them (after a confirmation
// that names them), and the actions menu's words, grouped, sent through
// /rest/domain/{d}/domain_action.  Its answer is "{}" whatever happened,
// so where the list shows the effect the result names it per account
// (read back from the list); other words report that they were sent.
// Password resets are drawn in the browser, one per extension, written
// by /rest/domain/{d}/user_settings and shown once: the server's own
// reset words make values nobody can read.
import { useEffect, useState } from "preact/hooks";
import { Dialog } from "../kit/dialog.js";
import { readDialPlans } from "../kit/domain_lists.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { drawPassword } from "../kit/password.js";
import { useAction } from "../kit/read.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.accounts_bulk");

export const actionGroups = [
  { id: "list", words: ["enable_selected", "disable_selected"] },
  { id: "phones", words: ["reboot_selected", "resync_selected", "open_pnp", "clear_reg", "remove_mac", "reset_mac_pass",
    "reset_buttons"] },
  { id: "contact", words: ["welcome_email", "remove_email", "remove_cellphone", "adrbook_on", "adrbook_off"] },
  { id: "settings", words: ["set_dialplan", "reset_dnd", "turnoff_vpa", "secure_extension", "reset_name",
    "ext_type_hotel", "ext_type_class", "ext_type_none"] },
  { id: "passwords", words: ["reset_sip_pass", "reset_web_pass", "reset_pin"] },
  { id: "cleanup", words: ["cleanup_ext", "delete_vmail", "reset_mailbox", "clear_history", "clear_picture"] },
];

// Words that lose data: asked first.
export const confirmedWords = new Set(["cleanup_ext", "delete_vmail", "reset_mailbox", "clear_history", "clear_picture",
  "reset_buttons", "remove_mac", "remove_email", "remove_cellphone"]);

// The column of the extension list that shows a word's effect.
export const effectColumns = { enable_selected: "disabled", disable_selected: "disabled", set_dialplan: "dial_plan",
  remove_email: "email_address" };

// The password resets the browser draws: the column written and the drawing.
export const drawnResets = {
  reset_sip_pass: { column: "password", draw: () => drawPassword() },
  reset_web_pass: { column: "web_pass", draw: () => drawPassword() },
  reset_pin: { column: "mb_pin", draw: () => drawPin() },
};

// Six digits without runs, which pass every PIN policy.
export function drawPin(random = (n) => crypto.getRandomValues(new Uint8Array(n))) {
  for (;;) {
    const digits = [...random(12)].filter((b) => b < 250).map((b) => b % 10).slice(0, 6);
    if (digits.length < 6) continue;
    if (digits.every((x, i) => i === 0 || Math.abs(x - digits[i - 1]) > 1)) return digits.join("");
  }
}

// The selection split for domain_action, which splits at blanks: names
// with a blank go one by one through /rest/domain/{d}/addacc/{name}.
export function splitSelection(names) {
  return { plain: names.filter((n) => !/\s/.test(n)), blank: names.filter((n) => /\s/.test(n)) };
}

async function deleteAccounts(d, names) {
  const { plain, blank } = splitSelection(names);
  if (plain.length) await post(path`/rest/domain/${d}/domain_action`, { type: "accounts", action: "delete_selected", selected: plain.join(" ") });
  for (const name of blank) await remove(path`/rest/domain/${d}/addacc/${name}`);
}

export function DeleteSelected({ names, onDone }) {
  const d = domain.value;
  const action = useAction({ toasts: true });
  const run = () => action.run({ ask: { title: t("delete_title", { n: names.length }), text: names.join(", "), confirm: t("delete") },
    work: () => deleteAccounts(d, names), done: t("deleted", { n: names.length }), after: onDone });
  return html`<button type="button" class="danger" disabled=${!names.length} onClick=${run}>${t("delete_selected")}</button>`;
}

function effectText(word, row, plans) {
  const column = effectColumns[word];
  const value = row?.[column] ?? "";
  if (column === "disabled") return value === "true" ? t("now_disabled") : t("now_enabled");
  if (column === "dial_plan") return plans.find((p) => String(p.value) === String(value))?.name ?? t("default_plan");
  return value === "" ? t("empty_now") : value;
}

export function BulkActions({ names, onDone }) {
  const d = domain.value;
  const [word, setWord] = useState("");
  const [plan, setPlan] = useState("");
  const [plans, setPlans] = useState([]);
  const [result, setResult] = useState(null);
  const action = useAction({ toasts: true });
  // The plans are read when the action is picked (and so anew each time).
  useEffect(() => {
    if (word === "set_dialplan") readDialPlans(d, { fresh: true }).then(setPlans, () => setPlans([]));
  }, [d, word]);
  const apply = () => action.run({
    ask: confirmedWords.has(word) ? { title: t("confirm_title", { action: t(word), n: names.length }), text: names.join(", "), confirm: t("apply") }
      : undefined,
    work: async () => {
      if (drawnResets[word]) {
        const { column, draw } = drawnResets[word];
        const drawn = [];
        for (const name of names) {
          const value = draw();
          await post(path`/rest/domain/${d}/user_settings/${name}`, { [column]: value });
          drawn.push({ name, value });
        }
        setResult({ word, secret: true, lines: drawn });
      } else {
        const body = { type: "accounts", action: word, selected: names.join(" ") };
        if (word === "set_dialplan") body.set_dialplan = plan;
        await post(path`/rest/domain/${d}/domain_action`, body);
        if (effectColumns[word]) {
          const rows = await get(path`/rest/domain/${d}/extensions` + query({ size: -1 }));
          const byName = new Map((rows ?? []).map((r) => [r.name, r]));
          setResult({ word, lines: names.map((name) => ({ name, value: effectText(word, byName.get(name), plans) })) });
          return "";
        }
        return t("sent", { action: t(word), n: names.length });
      }
      return "";
    },
    done: (text) => text,
    after: onDone,
  });
  return html`<span class="bulk">
    <label>${t("action")}
      <select value=${word} onChange=${(e) => setWord(e.currentTarget.value)}>
        <option value="">${t("choose")}</option>
        ${actionGroups.map((g) => html`<optgroup label=${t("group_" + g.id)}>
          ${g.words.map((w) => html`<option value=${w}>${t(w)}</option>`)}</optgroup>`)}
      </select></label>
    ${word === "set_dialplan" && html`<label>${t("plan")}
      <select value=${plan} onChange=${(e) => setPlan(e.currentTarget.value)}>
        <option value="">${t("default_plan")}</option>
        ${plans.map((p) => html`<option value=${String(p.value)}>${p.name}</option>`)}
      </select></label>`}
    <button type="button" disabled=${!word || !names.length} onClick=${apply}>${t("apply")}</button>
    ${result && html`<${Dialog} open=${true} title=${t("result_title", { action: t(result.word) })} onClose=${() => setResult(null)}>
      ${result.secret && html`<p>${t("shown_once")}</p>`}
      <${List} label=${t("result_title", { action: t(result.word) })} rows=${result.lines} rowKey=${(l) => l.name} searchable=${false}
        counted=${false} pageSize=${result.lines.length || 1} columns=${[
          { key: "name", label: t("account"), sort: false },
          { key: "value", label: t("result"), sort: false, render: (l) => (result.secret ? html`<code>${l.value}</code>` : l.value) },
        ]} />
      <div class="dialog-buttons">
        ${result.secret && html`<button type="button" onClick=${() => globalThis.print()}>${t("print")}</button>`}
        <button type="button" class="primary" onClick=${() => setResult(null)}>${t("close")}</button>
      </div>
    <//>`}
  </span>`;
}
