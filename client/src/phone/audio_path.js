// Whether a call's audio reaches the browser: its peer connection (ICE,
// then DTLS) must be connected within `audioWaitMs` of the answer, and may
// fail later (the path lost).  The panel shows "In call" only while it is
// connected, and else why not; a recovery (an ICE restart on resume)
// clears the problem.
export const audioWaitMs = 5000;

// A browser on a machine known to be slow (a busy test machine) may keep a
// longer wait as "calvorn.phone.audioWaitMs", in whole milliseconds; a
// shorter or unreadable one leaves the 5 s.  Read at each answer.
export const audioWaitKey = "calvorn.phone.audioWaitMs";
export function audioWait(storage = globalThis.localStorage) {
  let kept = NaN;
  try {
    kept = Number.parseInt(storage?.getItem(audioWaitKey) ?? "", 10);
  } catch {
    // storage the page may not use: the default
  }
  return kept > audioWaitMs ? kept : audioWaitMs;
}

// Why the path is not up, as the panel's reason: the checks went
// unanswered, found no path, ICE connected but DTLS did not, or a path
// that was up is gone.
export function audioProblem(pc, wasUp) {
  if (wasUp) return "lost";
  const ice = pc.iceConnectionState;
  if (ice === "failed") return "no_path";
  if (ice === "connected" || ice === "completed") return "encryption";
  return "no_answer";
}

// Follows the connection of `pc` from now on: `report(state, problem)`
// with "connected" and "" when it is up, "failed" and the reason when it
// is not after the wait (`audioWait`) or when it fails.  The function it
// answers stops following.
export function watchAudio(pc, timers, report) {
  let up = false;
  let stopped = false;
  const changed = () => {
    if (stopped) return;
    if (pc.connectionState === "connected") {
      up = true;
      report("connected", "");
    } else if (pc.connectionState === "failed") {
      report("failed", audioProblem(pc, up));
    }
  };
  pc.addEventListener("connectionstatechange", changed);
  const timer = timers.setTimeout(() => {
    if (!stopped && !up && pc.connectionState !== "connected") report("failed", audioProblem(pc, false));
  }, audioWait());
  changed();
  return () => {
    stopped = true;
    timers.clearTimeout(timer);
    pc.removeEventListener("connectionstatechange", changed);
  };
}
