// The wallboards of a user: the agent groups the user is an agent or
// manager of (/rest/user/{address}/wallboard), one or several picked and
// shown together (/rest/user/{address}/wallboard/{a,b}), read every 10 s
// while shown; "Full screen" shows the board alone.
import { useRef, useState } from "preact/hooks";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Problem, useRead } from "../kit/read.js";
import { get, path } from "../kit/server.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { LiveBoard } from "./board.js";

const t = textsOf("panels.wallboards");

export default function Wallboards() {
  const user = ownAddress.value;
  const [chosen, setShown] = useState(null);
  const board = useRef(null);
  const read = useRead(() => get(path`/rest/user/${user}/wallboard`).then((g) => (Array.isArray(g) ? g : [])), []);
  const groups = read.data;
  if (read.problem) return html`<${Problem} text=${read.problem} />`;
  if (!groups) return html`<p role="status">${t("reading")}</p>`;
  // The first group is shown until others are chosen.
  const shown = chosen ?? groups.slice(0, 1).map((g) => g.name);
  const fields = groups.map((g, i) => ({ name: g.name, kind: "switch", label: g.display ? `${g.display} (${g.name})` : g.name,
    default: String(i === 0) }));
  const show = (values) => {
    const picked = groups.map((g) => g.name).filter((name) => values[name] === "true");
    if (!picked.length) throw new Error(t("pick_one"));
    setShown(picked);
    return false;
  };
  return html`<section data-screen="wallboards">
    <h1>${t("title")}</h1>
    ${!groups.length ? html`<p class="empty">${t("none")}</p>` : html`<${Form} sends="all" className="form settings-group"
      groups=${[{ legend: t("groups"), fields }]} submitLabel=${t("show")} onSave=${show}
      end=${html`<button type="button" disabled=${!shown.length} onClick=${() => board.current?.requestFullscreen?.()}>${t("full_screen")}</button>`} />`}
    <div ref=${board} class="board-frame">
      ${shown.length > 0 && html`<${LiveBoard} url=${path`/rest/user/${user}/wallboard/${shown.join(",")}`} />`}
    </div>
  </section>`;
}
