// Where the focus goes when what had it is gone: an action that deletes a
// row (its button goes with it) or a save that draws its form anew would
// otherwise leave the focus on the page's body, and the next Tab starts
// from the top.  `keepFocus()` notes the focused element and its place (a
// row of a table, the table or form around it); the function it answers,
// called once the action's read-back is drawn, puts the focus, when that
// element is no longer in the page, on the same row's place (the next row
// takes the gone one's), on a button of that row with the same first word
// ("Delete"), else the row's first control, else the table or form, else
// the screen.  An element still in the page keeps the focus.
export function keepFocus(doc = globalThis.document) {
  const from = doc?.activeElement;
  if (!from || from === doc.body) return () => {};
  const row = from.closest?.("tbody tr");
  const place = from.closest?.("section.list, table, form, [data-screen]");
  const index = row ? [...row.parentElement.children].indexOf(row) : -1;
  const word = (from.textContent ?? "").trim().split(/\s+/)[0];
  return () => setTimeout(() => {
    if (from.isConnected) return;
    const within = place?.isConnected ? place : doc.querySelector("main");
    const rows = within ? [...within.querySelectorAll("tbody tr")] : [];
    const next = index >= 0 && rows.length ? rows[Math.min(index, rows.length - 1)] : null;
    const controls = next ? [...next.querySelectorAll("button, a[href], input, select")] : [];
    const target = controls.find((c) => word && (c.textContent ?? "").trim().startsWith(word)) ?? controls[0] ?? within;
    if (!target) return;
    if (target === within && !target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
    target.focus();
  });
}
