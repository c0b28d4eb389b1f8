// A text input that offers matching entries as it is typed: the combobox
// of the WAI-ARIA practices, with a list box below the input.  Typing
// shows the entries whose value or name hold every word typed (at most
// `shown` of them); ArrowDown opens the list and moves down, ArrowUp
// moves up, Enter or a click takes the marked entry (`onPick(value)`),
// Escape closes the list (and only the list: a dialog around it stays
// open), Tab leaves it closed.  Enter with no entry marked is the
// screen's: `onEnter()` where given (add what was typed), else the form
// is sent as from any input.
//
//   html`<${Combo} id=${id} value=${typed} onInput=${setTyped} onPick=${add}
//          options=${accounts.map((a) => ({ value: a.name, label: a.displayname }))} listLabel=${t("accounts")} />`
//
// The focus stays in the input; the marked entry is its
// aria-activedescendant.  Entries are the server's data (names, numbers):
// shown as written, not translated.
import { useRef, useState } from "preact/hooks";
import { html } from "./html.js";

let comboCount = 0;

// The entries that hold every word of `typed` in their value or name,
// those whose value starts with it first; at most `limit`.
export function matching(options, typed, limit = 20) {
  const words = String(typed ?? "").toLowerCase().split(/\s+/).filter(Boolean);
  const text = (o) => `${o.value} ${o.label ?? ""} ${o.detail ?? ""}`.toLowerCase();
  const found = words.length ? options.filter((o) => words.every((w) => text(o).includes(w))) : options;
  const first = String(typed ?? "").trim().toLowerCase();
  const starts = (o) => (first && String(o.value).toLowerCase().startsWith(first) ? 0 : 1);
  return [...found].sort((a, b) => starts(a) - starts(b)).slice(0, limit);
}

// The index marked after a key: down from none is the first, up from none
// the last; both wrap around.
export function movedMark(index, count, key) {
  if (!count) return -1;
  if (key === "ArrowDown") return index < 0 || index >= count - 1 ? 0 : index + 1;
  return index <= 0 ? count - 1 : index - 1;
}

export function Combo({ id, value, onInput, onPick, onEnter, options, listLabel, shown = 20, invalid, describedBy,
  placeholder, disabled }) {
  const listId = useRef(`combo-${++comboCount}`).current;
  const [open, setOpen] = useState(false);
  const [mark, setMark] = useState(-1);
  const list = open ? matching(options, value, shown) : [];
  const marked = mark >= 0 && mark < list.length ? mark : -1;
  const close = () => {
    setOpen(false);
    setMark(-1);
  };
  const pick = (option) => {
    close();
    onPick(option.value);
  };
  const keyDown = (e) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const now = open ? list : matching(options, value, shown);
      setOpen(true);
      setMark(movedMark(marked, now.length, e.key));
    } else if (e.key === "Enter") {
      if (marked >= 0) {
        e.preventDefault();
        pick(list[marked]);
      } else if (onEnter) {
        e.preventDefault();
        close();
        onEnter();
      }
    } else if (e.key === "Escape" && open) {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === "Tab") close();
  };
  return html`<span class="combo">
    <input id=${id} role="combobox" aria-autocomplete="list" aria-expanded=${open && list.length ? "true" : "false"}
      aria-controls=${listId} aria-activedescendant=${marked >= 0 ? `${listId}-${marked}` : undefined}
      autocomplete="off" spellcheck="false" value=${value} placeholder=${placeholder} disabled=${disabled}
      aria-invalid=${invalid} aria-describedby=${describedBy}
      onInput=${(e) => {
        onInput(e.currentTarget.value);
        setOpen(true);
        setMark(-1);
      }}
      onKeyDown=${keyDown} onBlur=${close} />
    <ul id=${listId} role="listbox" aria-label=${listLabel} hidden=${!(open && list.length)} translate=${false}>
      ${list.map((o, i) => html`<li key=${o.value} id=${`${listId}-${i}`} role="option" aria-selected=${i === marked ? "true" : "false"}
        class=${i === marked ? "marked" : undefined} onMouseDown=${(e) => {
          e.preventDefault();
          pick(o);
        }}><span class="value">${o.value}</span>${o.label && o.label !== o.value && html` <span class="label">${o.label}</span>`}${
          o.detail && html` <span class="detail" translate=${true}>${o.detail}</span>`}</li>`)}
    </ul>
  </span>`;
}
