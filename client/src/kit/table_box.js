// The box a table scrolls in when it is wider than its place (a narrow
// screen, a table of many columns): the page itself never scrolls
// sideways.  While the table is wider than the box, the box takes the
// focus (the arrow keys scroll it) and is a region named for its table;
// the column keyed "actions" (each row's buttons) stays in sight at the
// box's right edge (the style sheet's .actions-cell), so no row's actions
// are hidden behind the scroll.
import { useEffect, useRef } from "preact/hooks";
import { html } from "./html.js";

// Marks the box as scrolling (focusable, a named region) or not.
export function markScrolling(box, label) {
  const scrolls = box.scrollWidth > box.clientWidth + 1;
  for (const [name, value] of [["tabindex", "0"], ["role", "region"], ["aria-label", label]]) {
    if (scrolls) box.setAttribute(name, value);
    else box.removeAttribute(name);
  }
  return scrolls;
}

export function TableBox({ label, children }) {
  const ref = useRef(null);
  useEffect(() => {
    const box = ref.current;
    const mark = () => markScrolling(box, label);
    mark();
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(mark);
    observer.observe(box);
    if (box.firstElementChild) observer.observe(box.firstElementChild);
    return () => observer.disconnect();
  }, [label]);
  return html`<div class="table-box" ref=${ref}>${children}</div>`;
}

// The class of a cell of the column `key`.
export const cellClass = (key) => (key === "actions" ? "actions-cell" : undefined);
