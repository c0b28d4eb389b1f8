// A field that picks accounts of the domain by name: a text input whose
// suggestions are the domain's accounts (name and display name), an
// "Add" button (or Enter) that puts the typed account on the list below,
// and per picked account "Remove" and, where the order counts, "Move up".
// A name the domain lacks is refused beside the field; with `star` the
// word "*" (every account) may be picked too; with `single` one account
// is picked, a new one taking its place.
//
//   html`<${AccountPicker} label=${t("members")} accounts=${users} value=${names}
//          onChange=${setNames} ordered star />`
//
// `accounts` are rows of /rest/domain/{d}/users ({ name, displayname }).
// In a kit form the form gives the input's `id` (it moves the focus there
// when the field is wrong), the field's `problem` (a text, shown where the
// picker shows its own) and its `note`.
import { useRef, useState } from "preact/hooks";
import { html } from "./html.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.account_picker");
let pickerCount = 0;

// The list with the typed account added: { list, problem } with the text
// key of what is wrong ("" when it was added).
export function pickedAdd(list, typed, accounts, { star = false, single = false } = {}) {
  const name = String(typed ?? "").trim().split(/\s+/)[0] ?? "";
  if (!name) return { list, problem: "kit.account_picker.empty" };
  if (!(star && name === "*") && !accounts.some((a) => a.name === name)) return { list, problem: "kit.account_picker.unknown" };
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

// "101 (Alice)", or the name alone (also where the display name is the
// name).
export function accountLabel(accounts, name) {
  if (name === "*") return t("everybody");
  const shown = accounts.find((a) => a.name === name)?.displayname;
  return shown && shown !== name ? `${name} (${shown})` : name;
}

export function AccountPicker({ id: givenId, label, accounts, value, onChange, ordered = false, star = false, single = false,
  problem: fieldProblem = "", note }) {
  const ownId = useRef(`picker-${++pickerCount}`).current;
  const id = givenId ?? ownId;
  const [typed, setTyped] = useState("");
  const [own, setProblem] = useState("");
  const problem = own ? t(own.split(".").pop()) : fieldProblem;
  const describedBy = [problem ? id + "-problem" : undefined, note ? id + "-note" : undefined].filter(Boolean).join(" ") || undefined;
  const add = () => {
    const { list, problem: found } = pickedAdd(value, typed, accounts, { star, single });
    setProblem(found);
    if (!found) {
      onChange(list);
      setTyped("");
    }
  };
  const keyDown = (e) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    add();
  };
  return html`<div class="field account-picker">
    <label for=${id}>${label}</label>
    <span class="picker-entry">
      <input id=${id} list=${id + "-accounts"} value=${typed} autocomplete="off"
        aria-invalid=${problem ? "true" : undefined} aria-describedby=${describedBy}
        onInput=${(e) => setTyped(e.currentTarget.value)} onKeyDown=${keyDown} />
      <button type="button" onClick=${add}>${t("add")}</button>
    </span>
    <datalist id=${id + "-accounts"}>
      ${accounts.map((a) => html`<option key=${a.name} value=${a.name}>${a.displayname || a.name}</option>`)}
    </datalist>
    ${note && html`<span id=${id + "-note"} class="note">${note}</span>`}
    ${problem && html`<span id=${id + "-problem"} class="problem" role="alert">${problem}</span>`}
    <ul class="picked" aria-label=${t("picked", { label })}>
      ${value.map((name, i) => html`<li key=${name}>
        <span>${accountLabel(accounts, name)}</span>
        ${ordered && i > 0 && html`<button type="button" onClick=${() => onChange(movedUp(value, i))}
          aria-label=${t("move_up_named", { name })}>${t("move_up")}</button>`}
        <button type="button" onClick=${() => onChange(value.filter((n) => n !== name))}
          aria-label=${t("remove_named", { name })}>${t("remove")}</button>
      </li>`)}
    </ul>
  </div>`;
}
