// Tabs after the WAI-ARIA tabs pattern: a tab list of buttons, the arrow
// keys (and Home, End) move between tabs, only the selected tab is in the
// tab order, and its panel is labelled by it.  The screen holds which tab
// is selected (it may keep it in the route) or leaves it to the tabs.
// On a narrow window (kit/state.js narrow) where the tabs do not fit in
// one row they fold into one menu that shows the current tab and picks another; they
// come back once the place is wider than it was when they folded.
//
//   html`<${Tabs} label=${t("kinds")} tabs=${[{ id: "ext", label: t("ext"), render: () => html`...` }]} />`
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { html } from "./html.js";
import { narrow } from "./state.js";

let tabsCount = 0;

// The index the key moves to among `count` tabs, or -1 for another key.
export function movedIndex(key, index, count) {
  if (key === "ArrowRight" || key === "ArrowDown") return (index + 1) % count;
  if (key === "ArrowLeft" || key === "ArrowUp") return (index - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return -1;
}

export function Tabs({ label, tabs, selected: heldSelected, onSelect }) {
  const base = useRef(`tabs-${++tabsCount}`).current;
  const list = useRef(null);
  const [ownSelected, setOwnSelected] = useState(tabs[0]?.id);
  const selected = heldSelected ?? ownSelected;
  const select = (id) => (onSelect ?? setOwnSelected)(id);
  const index = Math.max(0, tabs.findIndex((tab) => tab.id === selected));
  const keyDown = (e) => {
    const to = movedIndex(e.key, index, tabs.length);
    if (to < 0) return;
    e.preventDefault();
    select(tabs[to].id);
    list.current?.querySelectorAll('[role="tab"]')[to]?.focus();
  };
  const current = tabs[index];
  // The width of the place when the tabs last took more than one row, 0
  // while they are shown as tabs.
  const place = useRef(null);
  const [foldedAt, setFoldedAt] = useState(0);
  const labels = tabs.map((tab) => tab.label).join("\n");
  const small = narrow.value;
  useLayoutEffect(() => {
    const box = place.current;
    if (!box) return undefined;
    if (!small) {
      if (foldedAt) setFoldedAt(0);
      return undefined;
    }
    const measure = () => {
      const width = box.clientWidth;
      if (foldedAt) {
        if (width > foldedAt) setFoldedAt(0);
        return;
      }
      const shown = list.current?.querySelectorAll('[role="tab"]') ?? [];
      if (shown.length > 1 && shown[shown.length - 1].offsetTop > shown[0].offsetTop) setFoldedAt(width);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [foldedAt, labels, small]);
  // One tree for both forms, the panel in the same place: folding keeps
  // what the panel holds (a form being typed in).
  const folded = foldedAt > 0 && small;
  return html`<div class=${folded ? "tabs folded" : "tabs"} ref=${place}>
    ${folded ? html`<div class="tab-menu" key="menu"><label for=${`${base}-menu`}>${label}</label>
      <select id=${`${base}-menu`} value=${current?.id} onChange=${(e) => select(e.currentTarget.value)}>
        ${tabs.map((tab) => html`<option key=${tab.id} value=${tab.id}>${tab.label}</option>`)}
      </select>
    </div>` : html`<div role="tablist" key="list" aria-label=${label} ref=${list} onKeyDown=${keyDown}>
      ${tabs.map((tab, i) => html`<button type="button" role="tab" id=${`${base}-${tab.id}`}
        aria-selected=${i === index ? "true" : "false"} aria-controls=${`${base}-panel`}
        tabIndex=${i === index ? 0 : -1} onClick=${() => select(tab.id)}>${tab.label}</button>`)}
    </div>`}
    <div role=${folded ? "group" : "tabpanel"} key="panel" id=${`${base}-panel`} aria-label=${folded ? current?.label : undefined}
      aria-labelledby=${!folded && current ? `${base}-${current.id}` : undefined} tabIndex="0">
      ${current?.render()}
    </div>
  </div>`;
}
