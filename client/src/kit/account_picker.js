// The fields that pick entries of a list by searching it: the domain's
// accounts (by kind), or numbers and codes where the list only suggests
// (a number to dial may also be one the domain does not know).  Both
// search with the kit's combobox (kit/combo.js) and show a picked account
// by its name as well ("101 (Alice)").
//
// - `AccountPicker`, a list: the entry box, an "Add" button (or Enter, or
//   taking an entry of the list) that puts the entry on the list below,
//   and per picked entry "Remove" and, where the order counts, "Move up".
//   A name the list lacks is refused beside the field (while `known` is
//   false, the list still being read, any name the list would have to
//   hold) unless `free` takes it (`free(word)` answers the text key of what is wrong, "" for
//   a good one); with `star` the word "*" (every account) may be picked
//   too; with `single` one entry is picked, a new one taking its place.
// - `PickOne`, one value: the box holds the value itself (typed or taken
//   from the list), and the name of the account it names is shown beside.
//
//   html`<${AccountPicker} label=${t("members")} options=${accountOptions(users)} value=${names}
//          onChange=${setNames} ordered star />`
//
// `options` are { value, label, detail } (accountOptions makes them of
// rows of /rest/domain/{d}/users: { name, displayname, usertype }).  In a
// kit form the form gives the input's `id` (it moves the focus there when
// the field is wrong), the field's `problem` (a text, shown where the
// picker shows its own) and its `note`.
import { useRef, useState } from "preact/hooks";
import { Combo } from "./combo.js";
import { html } from "./html.js";
import { text, textsOf } from "./texts.js";

const t = textsOf("kit.account_picker");
let pickerCount = 0;

// The kinds of account whose names the picker shows beside them.
const kinds = new Set(["extensions", "attendants", "acds", "hunts", "hoots", "srvflags", "ivrnodes", "conferences",
  "callingcards", "orbits", "colines", "alerts"]);

// The entries of a domain's accounts: the name, the display name, and
// the kind where the accounts are of several kinds.
export function accountOptions(accounts, { withKind = false } = {}) {
  return (accounts ?? []).map((a) => ({ value: String(a.name), label: a.displayname && a.displayname !== a.name ? a.displayname : "",
    detail: withKind && kinds.has(a.usertype) ? t("kind_" + a.usertype) : "" }));
}

// The list with the typed entry added: { list, problem } with the text
// key of what is wrong ("" when it was added).
export function pickedAdd(list, typed, options, { star = false, single = false, free = null, known = true } = {}) {
  const name = String(typed ?? "").trim().split(/\s+/)[0] ?? "";
  if (!name) return { list, problem: "kit.account_picker.empty" };
  if (!(star && name === "*") && !options.some((o) => o.value === name)) {
    const wrong = free ? free(name) : known ? "kit.account_picker.unknown" : "kit.account_picker.reading";
    if (wrong) return { list, problem: wrong };
  }
  if (single) return { list: [name], problem: "" };
  if (list.includes(name)) return { list, problem: "kit.account_picker.twice" };
  return { list: [...list, name], problem: "" };
}

export function movedUp(list, index) {
  if (index <= 0 || index >= list.length) return list;
  const next = [...list];
  [next[index - 1], next[index]] = [next[index], next[index - 1]];
  return next;
}

// "101 (Alice)", or the value alone (also where the name is the value).
export function pickedLabel(options, value) {
  if (value === "*") return t("everybody");
  const shown = options.find((o) => o.value === value)?.label;
  return shown ? `${value} (${shown})` : value;
}

// The text of a problem: a text key, or a text already.
const problemText = (problem) => (problem.startsWith("kit.") || problem.startsWith("fields.") ? text(problem) : problem);

export function AccountPicker({ id: givenId, label, options, value, onChange, ordered = false, star = false, single = false,
  free = null, known = true, problem: fieldProblem = "", note }) {
  const ownId = useRef(`picker-${++pickerCount}`).current;
  const id = givenId ?? ownId;
  const [typed, setTyped] = useState("");
  const [own, setProblem] = useState("");
  const problem = own ? problemText(own) : fieldProblem;
  const describedBy = [problem ? id + "-problem" : undefined, note ? id + "-note" : undefined].filter(Boolean).join(" ") || undefined;
  const add = (entry) => {
    const { list, problem: found } = pickedAdd(value, entry, options, { star, single, free, known });
    setProblem(found);
    if (!found) {
      onChange(list);
      setTyped("");
    }
  };
  const remove = (name) => {
    onChange(value.filter((n) => n !== name));
    // The focus stays in the picker once the button has gone.
    document.getElementById(id)?.focus();
  };
  return html`<div class="field account-picker">
    <label for=${id}>${label}</label>
    <span class="picker-entry">
      <${Combo} id=${id} value=${typed} onInput=${(v) => { setTyped(v); setProblem(""); }} onPick=${add} onEnter=${() => add(typed)}
        options=${options} listLabel=${t("offered", { label })} invalid=${problem ? "true" : undefined} describedBy=${describedBy} />
      <button type="button" onClick=${() => add(typed)}>${t("add")}</button>
    </span>
    ${note && html`<span id=${id + "-note"} class="note">${note}</span>`}
    ${problem && html`<span id=${id + "-problem"} class="problem" role="alert">${problem}</span>`}
    <ul class="picked" aria-label=${t("picked", { label })}>
      ${value.map((name, i) => html`<li key=${name}>
        <span translate=${name === "*"}>${pickedLabel(options, name)}</span>
        ${ordered && i > 0 && html`<button type="button" onClick=${() => onChange(movedUp(value, i))}
          aria-label=${t("move_up_named", { name })}>${t("move_up")}</button>`}
        <button type="button" onClick=${() => remove(name)}
          aria-label=${t("remove_named", { name })}>${t("remove")}</button>
      </li>`)}
    </ul>
  </div>`;
}

// One value picked or typed: the box and, for a value the list knows, its
// name beside it (part of the field's description).
export function PickOne({ id, options, value, onChange, invalid, describedBy, listLabel }) {
  const chosen = options.find((o) => o.value === String(value ?? "").trim());
  const nameId = id + "-chosen";
  return html`<span class="pick-one">
    <${Combo} id=${id} value=${value} onInput=${onChange} onPick=${onChange} options=${options} listLabel=${listLabel}
      invalid=${invalid} describedBy=${[chosen?.label ? nameId : undefined, describedBy].filter(Boolean).join(" ") || undefined} />
    ${chosen?.label && html`<span id=${nameId} class="chosen" translate=${false}>${chosen.label}</span>`}
  </span>`;
}
