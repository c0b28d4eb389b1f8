// The box a table scrolls in when it is wider than its place (a narrow
// screen, a table of many columns): the page itself never scrolls
// sideways.  While the table is wider than the box, the box takes the
// focus (the arrow keys scroll it), is a region named for its table and
// is marked "scrolls"; the table then draws the column keyed "actions"
// (each row's buttons) first, held at the box's left edge while the other
// columns scroll beneath it (the style sheet's .scrolls .actions-cell).
// So a row's actions are in sight, and the column covers nothing at rest;
// a table that fits keeps the column in its place, not held.
//
// `children` is the table, or a function of whether the box scrolls
// giving it.
import { useEffect, useRef, useState } from "preact/hooks";
import { html } from "./html.js";

// Marks the box as scrolling (focusable, a named region, class "scrolls")
// or not; whether it scrolls.
export function markScrolling(box, label) {
  const scrolls = box.scrollWidth > box.clientWidth + 1;
  for (const [name, value] of [["tabindex", "0"], ["role", "region"], ["aria-label", label]]) {
    if (scrolls) box.setAttribute(name, value);
    else box.removeAttribute(name);
  }
  box.classList?.toggle("scrolls", scrolls);
  return scrolls;
}

export function TableBox({ label, children }) {
  const ref = useRef(null);
  const [scrolls, setScrolls] = useState(false);
  useEffect(() => {
    const box = ref.current;
    const mark = () => setScrolls(markScrolling(box, label));
    mark();
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(mark);
    observer.observe(box);
    if (box.firstElementChild) observer.observe(box.firstElementChild);
    return () => observer.disconnect();
  }, [label]);
  return html`<div class="table-box" ref=${ref}>${typeof children === "function" ? children(scrolls) : children}</div>`;
}

// The class of a cell of the column `key`.
export const cellClass = (key) => (key === "actions" ? "actions-cell" : undefined);

// The columns in the order a table draws them: the actions first while
// its box scrolls.
export function drawnOrder(columns, scrolls, keyOf = (c) => c.key) {
  if (!scrolls) return columns;
  return [...columns.filter((c) => keyOf(c) === "actions"), ...columns.filter((c) => keyOf(c) !== "actions")];
}
