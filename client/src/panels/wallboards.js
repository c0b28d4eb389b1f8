// The wallboards of a user: the agent groups the user is an agent or
// manager of (/rest/user/{address}/wallboard), one or several picked and
// shown together (/rest/user/{address}/wallboard/{a,b}), read every 10 s
// while shown; "Full screen" shows the board alone.
import { useEffect, useRef, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { errorText, get, path } from "../kit/server.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { LiveBoard } from "./board.js";

const t = textsOf("panels.wallboards");

export default function Wallboards() {
  const user = ownAddress.value;
  const [groups, setGroups] = useState(null);
  const [problem, setProblem] = useState("");
  const [picked, setPicked] = useState([]);
  const [shown, setShown] = useState([]);
  const board = useRef(null);
  useEffect(() => {
    get(path`/rest/user/${user}/wallboard`).then((g) => {
      const list = Array.isArray(g) ? g : [];
      setGroups(list);
      if (list.length) {
        setPicked([list[0].name]);
        setShown([list[0].name]);
      }
    }, (e) => setProblem(errorText(e)));
  }, []);
  const toggle = (name) => setPicked(picked.includes(name) ? picked.filter((n) => n !== name) : [...picked, name]);
  if (problem) return html`<p class="message error">${problem}</p>`;
  if (!groups) return html`<p role="status">${t("reading")}</p>`;
  return html`<section data-screen="wallboards">
    <h1>${t("title")}</h1>
    ${!groups.length ? html`<p class="empty">${t("none")}</p>` : html`<fieldset class="settings-group">
      <legend>${t("groups")}</legend>
      ${groups.map((g) => html`<label key=${g.name} class="field field-switch">
        <input type="checkbox" checked=${picked.includes(g.name)} onChange=${() => toggle(g.name)} />
        <span>${g.display ? `${g.display} (${g.name})` : g.name}</span></label>`)}
      <p class="row-actions">
        <button type="button" class="primary" disabled=${!picked.length} onClick=${() => setShown(picked)}>${t("show")}</button>
        <button type="button" disabled=${!shown.length} onClick=${() => board.current?.requestFullscreen?.()}>${t("full_screen")}</button>
      </p>
    </fieldset>`}
    <div ref=${board} class="board-frame">
      ${shown.length > 0 && html`<${LiveBoard} url=${path`/rest/user/${user}/wallboard/${shown.join(",")}`} />`}
    </div>
  </section>`;
}
