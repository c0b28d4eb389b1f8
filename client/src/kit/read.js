// Reading and acting, the same way on every screen.
//
// `useRead(load, deps)` reads what a screen shows: { data, problem,
// loading, reload }, `data` undefined until the first answer, `problem`
// the failure's text (kit/server.js errorText, or the screen's own
// `problemOf(error)`), kept beside the last data; with `every` (ms) it
// reads again that long after each read while the screen is shown
// (kit/poll.js); `reload()` reads again
// and answers the data (undefined when it failed); `setData(data)` keeps
// what a screen read itself, `readBack()` reads again after a write and
// throws where that read fails.  An answer that comes
// after a newer read started, or after the screen was left, is dropped.
//
//   const plans = useRead(() => get(path`/rest/domain/${d}/dialplans`), [d]);
//   html`<${Problem} text=${plans.problem} />${plans.data && html`<${List} rows=${plans.data} ... />`}`
//
// `useAction()` runs what a person asks for: `run({ ask, work, done,
// failed, after })` asks first where `ask` gives a confirmation
// (kit/dialog.js confirmAction), runs `work()`, and reports `done` (a text,
// or a function of what work answered) or the failure (`failed(error)`,
// else the refusal's text or the message of an Error the work threw);
// `after()` runs after either (a read-back); the focus then stays in the
// list, on the next row, where the element that had it went with it
// (kit/focus_keeper.js).  Answers true when the work succeeded.  The report is the hook's `outcome`, shown by <Outcome>, or,
// with useAction({ toasts: true }), a toast; `setOutcome({ text, error })`
// says what a screen found itself.  Each run and each setOutcome starts a
// round of messages (kit/messages.js): the report belongs to its action
// and goes when the next action starts, the screen changes or the
// language does.
//
// `readOnce(url)` is the one read of a resource that several pieces of a
// view show (a domain's accounts, its dial plans): a second asker gets the
// same answer while the view (the route's screen) stays; a write that
// changes it drops it (`forget(prefix)`), and so does a failed read.  A
// piece opened on demand (a dialog) asks `fresh`: it reads anew, and the
// others get that answer from then on.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { confirmAction } from "./dialog.js";
import { keepFocus } from "./focus_keeper.js";
import { html } from "./html.js";
import { current, message, newRound } from "./messages.js";
import { poller } from "./poll.js";
import { route } from "./route.js";
import { errorText, get } from "./server.js";
import { toast } from "./toast.js";

// The text of a failure: the server's refusal in words, the message of
// an Error a screen threw to say what went wrong (kit/form.js FieldProblem
// among them, known by its name: the form imports this module), and for
// anything else (a fault of the client's own, a TypeError) the general
// failure.
export function failureText(error) {
  if (error?.reason) return errorText(error);
  const said = error instanceof Error && (error.constructor === Error || error.name === "FieldProblem");
  return said && error.message ? error.message : errorText(error);
}

export function useRead(load, deps = [], { problemOf = failureText, every } = {}) {
  const [state, setState] = useState({ data: undefined, error: null, loading: true });
  const latest = useRef(load);
  latest.current = load;
  const reads = useRef(0);
  const live = useRef(true);
  useEffect(() => () => { live.current = false; }, []);
  const reload = useCallback(async () => {
    const mine = ++reads.current;
    try {
      const data = await latest.current();
      if (live.current && mine === reads.current) setState({ data, error: null, loading: false });
      return data;
    } catch (error) {
      if (live.current && mine === reads.current) setState((s) => ({ data: s.data, error, loading: false }));
      return undefined;
    }
  }, deps);
  useEffect(() => {
    if (every) return poller(reload, every);
    reload();
    return undefined;
  }, deps);
  const setData = useCallback((data) => {
    reads.current++;
    setState({ data, error: null, loading: false });
  }, []);
  // The read-back after a write: read again, keep it, and answer it; a
  // failure is the caller's (the write's form shows it).
  const readBack = useCallback(async () => {
    const data = await latest.current();
    setData(data);
    return data;
  }, []);
  // The failure's text is made at each render, in the language of the moment.
  return { data: state.data, loading: state.loading, problem: state.error ? problemOf(state.error) : "", reload, setData, readBack };
}

// The report of an action shown as a toast (of the action's round).
export const toastReport = (text, error, of) => toast(text, error ? "error" : "info", globalThis, of);

export function useAction({ toasts = false } = {}) {
  const [outcome, setSaid] = useState(null);
  const report = toasts ? toastReport : (text, error, of) => setSaid(message(text, error, of));
  const setOutcome = ({ text, error = false }) => setSaid(message(text, error, newRound()));
  return { run: (options) => runAction(options, report), outcome: current(outcome), setOutcome };
}

// What useAction's run does, with `report(text, error, round)` and
// `confirm` given: starts a round, asks, works, reports, reads back; true
// when the work succeeded.
export async function runAction({ ask, work, done, failed = failureText, after }, report, confirm = confirmAction) {
  const mine = newRound();
  const restoreFocus = keepFocus();
  if (ask && !(await confirm(ask))) return false;
  let ok = false;
  try {
    const answer = await work();
    const text = typeof done === "function" ? done(answer) : done;
    if (text) report(text, false, mine);
    ok = true;
  } catch (error) {
    report(failed(error), true, mine);
  }
  await after?.();
  restoreFocus();
  return ok;
}

// A failure to read, where the screen shows it (nothing while there is none).
export function Problem({ text }) {
  return text ? html`<p class="problem" role="alert">${text}</p>` : null;
}

// What became of the last action (always in the page: a live region must
// be there before its text changes).
export function Outcome({ of }) {
  const outcome = of?.outcome;
  return html`<p class=${outcome?.error ? "message error" : "message"} role="status">${outcome?.text ?? ""}</p>`;
}

const held = new Map();
let heldView = null;

export function readOnce(url, { view = route.value.name, load = get, fresh = false } = {}) {
  if (view !== heldView) {
    held.clear();
    heldView = view;
  }
  if (fresh || !held.has(url))
    held.set(url, load(url).catch((error) => {
      held.delete(url);
      throw error;
    }));
  return held.get(url);
}

// Drops what readOnce holds of the URLs that start with `prefix`.
export function forget(prefix) {
  for (const url of [...held.keys()]) if (url.startsWith(prefix)) held.delete(url);
}
