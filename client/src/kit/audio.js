// The kit's audio player.  Fetching a recording or a message can have an
// effect on the server (a playback from its start is logged, a message
// may count as heard), so nothing is loaded before the person presses
// Play: the element has preload="none" and gets its `src` only then.
// After that the browser's own controls seek and pause.
import { useRef, useState } from "preact/hooks";
import { html } from "./html.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.audio");

export function AudioPlayer({ src, label, onEnded }) {
  const ref = useRef(null);
  const [started, setStarted] = useState(false);
  const [problem, setProblem] = useState(false);
  const play = () => {
    const audio = ref.current;
    if (!audio) return;
    if (audio.getAttribute("src") !== src) audio.src = src;
    setStarted(true);
    setProblem(false);
    audio.play().catch(() => setProblem(true));
  };
  return html`<span class="audio">
    ${!started && html`<button type="button" onClick=${play} aria-label=${t("play_named", { name: label })}>${t("play")}</button>`}
    <audio ref=${ref} preload="none" controls=${started} aria-label=${label} hidden=${!started}
      onError=${() => started && setProblem(true)} onEnded=${onEnded} />
    ${problem && html`<span class="problem" role="alert">${t("unplayable")}</span>`}
  </span>`;
}
