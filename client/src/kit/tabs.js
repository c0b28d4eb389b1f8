// Tabs after the WAI-ARIA tabs pattern: a tab list of buttons, the arrow
// keys (and Home, End) move between tabs, only the selected tab is in the
// tab order, and its panel is labelled by it.  The screen holds which tab
// is selected (it may keep it in the route) or leaves it to the tabs.
//
//   html`<${Tabs} label=${t("kinds")} tabs=${[{ id: "ext", label: t("ext"), render: () => html`...` }]} />`
import { useRef, useState } from "preact/hooks";
import { html } from "./html.js";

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
  return html`<div class="tabs">
    <div role="tablist" aria-label=${label} ref=${list} onKeyDown=${keyDown}>
      ${tabs.map((tab, i) => html`<button type="button" role="tab" id=${`${base}-${tab.id}`}
        aria-selected=${i === index ? "true" : "false"} aria-controls=${`${base}-panel`}
        tabIndex=${i === index ? 0 : -1} onClick=${() => select(tab.id)}>${tab.label}</button>`)}
    </div>
    <div role="tabpanel" id=${`${base}-panel`} aria-labelledby=${current && `${base}-${current.id}`} tabIndex="0">
      ${current?.render()}
    </div>
  </div>`;
}
