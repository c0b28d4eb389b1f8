// Where the focus goes when what had it is gone: an action that deletes a
// row (its button goes with it), deletes the rows picked in a list (its
// button is disabled once nothing is picked) or a save that draws its form
// anew would otherwise leave the focus on the page's body, and the next
// Tab starts from the top.  `keepFocus()` notes the focused element and
// its place (a row of a table, else the first row picked in the list
// around it; the table or form around it); the function it answers,
// called once the action's read-back is drawn, puts the focus, when that
// element is no longer in the page or can no longer hold the focus, on
// the same row's place (the next row takes the gone one's), on a button of
// that row with the same first word ("Delete"), else the row's first
// control, else the table or form, else the screen.  An element still in
// the page that was only disabled for the while (a save's button) takes
// the focus back.  Where the rows are drawn after the call (a list read
// again later) and the focus is still on the element, the page is watched
// for a while (`watchMs`) until they are, or until the focus moves on.
const watchMs = 5000;

export function keepFocus(doc = globalThis.document) {
  const from = doc?.activeElement;
  if (!from || from === doc.body) return () => {};
  const row = from.closest?.("tbody tr");
  const place = from.closest?.("section.list, table, form, [data-screen]");
  const rowIndex = (r) => [...r.parentElement.children].indexOf(r);
  const picked = row ? null : place?.querySelector("tbody tr td.pick input:checked")?.closest("tr");
  const index = row ? rowIndex(row) : picked ? rowIndex(picked) : -1;
  const word = (from.textContent ?? "").trim().split(/\s+/)[0];
  // A control acting on the rows picked ("Delete selected") that is
  // disabled once the action is done has lost its rows and the focus with
  // them, even while the browser has not yet moved that focus to the body
  // (it does so when it next draws the page, with no change to watch).
  const onPicked = Boolean(picked);
  const lost = () =>
    !doc.activeElement || doc.activeElement === doc.body || (onPicked && doc.activeElement === from && from.disabled);
  const usable = () => from.isConnected && !from.disabled;
  // Puts the focus back where it was lost; false while it was not lost
  // (the rows may still be drawn anew).
  const placed = () => {
    if (!lost()) return false;
    if (usable()) {
      from.focus();
      return true;
    }
    const within = place?.isConnected ? place : doc.querySelector("main");
    const rows = within ? [...within.querySelectorAll("tbody tr")] : [];
    const next = index >= 0 && rows.length ? rows[Math.min(index, rows.length - 1)] : null;
    const controls = next ? [...next.querySelectorAll("button, a[href], input, select")] : [];
    const target = controls.find((c) => word && (c.textContent ?? "").trim().startsWith(word)) ?? controls[0] ?? within;
    if (!target) return true;
    if (target === within && !target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
    target.focus();
    return true;
  };
  return () => setTimeout(() => {
    // Watched only while the focus stays on the element: once the person
    // (or the screen, to a wrong field) has moved it, it is theirs.
    if (placed() || doc.activeElement !== from || typeof MutationObserver === "undefined") return;
    const watcher = new MutationObserver(() => {
      if (lost() && placed()) stop();
    });
    const moved = (e) => {
      if (e.target !== from) stop();
    };
    const timer = setTimeout(() => stop(), watchMs);
    function stop() {
      watcher.disconnect();
      doc.removeEventListener("focusin", moved);
      clearTimeout(timer);
    }
    watcher.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
    doc.addEventListener("focusin", moved);
  });
}
