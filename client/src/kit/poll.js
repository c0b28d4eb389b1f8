// Reading a resource again and again while a screen is shown: `poller`
// runs `read` at once and then `ms` after each read has ended (so reads
// never overlap and never come closer than `ms`), until it is stopped;
// `usePoll` ties it to a component's life, so nothing is read after the
// screen is left.
//
//   usePoll(() => get("/rest/domain/d/registrations").then(setRows), 5000);
import { useEffect, useRef } from "preact/hooks";

export function poller(read, ms, timers = globalThis) {
  let stopped = false;
  let timer = null;
  const next = async () => {
    timer = null;
    try {
      await read();
    } catch {
      // the read shows its own failure; the next one tries again
    }
    if (!stopped) timer = timers.setTimeout(next, ms);
  };
  next();
  return () => {
    stopped = true;
    if (timer !== null) timers.clearTimeout(timer);
  };
}

export function usePoll(read, ms, deps = []) {
  const latest = useRef(read);
  latest.current = read;
  useEffect(() => poller(() => latest.current(), ms), [ms, ...deps]);
}
