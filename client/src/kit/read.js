// Reading and acting, the same way on every screen.
//
// `useRead(load, deps)` reads what a screen shows: { data, problem,
// loading, reload }, `data` undefined until the first answer, `problem`
// the failure's text (kit/server.js errorText, or the screen's own
// `problemOf(error)`), kept beside the last data; `reload()` reads again
// and answers the data (undefined when it failed); `setData(data)` keeps
// what a screen read itself (a read-back).  An answer that comes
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
// `after()` runs after either (a read-back).  Answers true when the work
// succeeded.  The report is the hook's `outcome`, shown by <Outcome>, or,
// with useAction({ toasts: true }), a toast.
//
// `readOnce(url)` is the one read of a resource that several pieces of a
// view show (a domain's accounts, its dial plans): a second asker gets the
// same answer while the view (the route's screen) stays; a write that
// changes it drops it (`forget(prefix)`), and so does a failed read.  A
// piece opened on demand (a dialog) asks `fresh`: it reads anew, and the
// others get that answer from then on.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { confirmAction } from "./dialog.js";
import { html } from "./html.js";
import { route } from "./route.js";
import { errorText, get } from "./server.js";
import { toast } from "./toast.js";

// The text of a failure: the server's refusal in words, or the message
// of an Error a screen threw.
export function failureText(error) {
  return error?.reason ? errorText(error) : error?.message || errorText(error);
}

export function useRead(load, deps = [], { problemOf = failureText } = {}) {
  const [state, setState] = useState({ data: undefined, problem: "", loading: true });
  const latest = useRef(load);
  latest.current = load;
  const reads = useRef(0);
  const live = useRef(true);
  useEffect(() => () => { live.current = false; }, []);
  const reload = useCallback(async () => {
    const mine = ++reads.current;
    try {
      const data = await latest.current();
      if (live.current && mine === reads.current) setState({ data, problem: "", loading: false });
      return data;
    } catch (error) {
      if (live.current && mine === reads.current) setState((s) => ({ data: s.data, problem: problemOf(error), loading: false }));
      return undefined;
    }
  }, deps);
  useEffect(() => { reload(); }, deps);
  const setData = useCallback((data) => {
    reads.current++;
    setState({ data, problem: "", loading: false });
  }, []);
  return { ...state, reload, setData };
}

export function useAction({ toasts = false } = {}) {
  const [outcome, setOutcome] = useState(null);
  const report = (text, error) => {
    if (toasts) toast(text, error ? "error" : "info");
    else setOutcome({ text, error });
  };
  const run = async ({ ask, work, done, failed = failureText, after }) => {
    if (ask && !(await confirmAction(ask))) return false;
    let ok = false;
    try {
      const answer = await work();
      const text = typeof done === "function" ? done(answer) : done;
      if (text) report(text, false);
      ok = true;
    } catch (error) {
      report(failed(error), true);
    }
    await after?.();
    return ok;
  };
  return { run, outcome, setOutcome };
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
