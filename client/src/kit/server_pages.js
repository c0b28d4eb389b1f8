// Lists the server pages (a mailbox, the call history, the address book,
// the record searches): the screen's `read(page, size)` asks for one page
// (pages from 1) and answers { total, rows }; the hook keeps the page
// shown, reads it again on `reload()` and after a turn, and gives the
// kit's list its `paged`.  A change of `deps` (a new search) reads page 1;
// a page past the end after a deletion turns back to the last one.
// `busy` is true while a read is under way, `loaded` once a page came.
//
//   const list = useServerPages((page, size) => get(url + query({ page, size })).then(...), [filter]);
//   html`<${List} rows=${list.rows} paged=${list.paged} ... />`
import { useEffect, useRef, useState } from "preact/hooks";
import { pageCount } from "./rows.js";
import { errorText } from "./server.js";

// The page to show of `total` rows (from 1, within the pages there are).
export function pageWithin(page, total, size) {
  return Math.min(Math.max(1, page), pageCount(total, size));
}

// Whether two lists of dependencies differ.
export function changed(before, after) {
  return before.length !== after.length || before.some((d, i) => !Object.is(d, after[i]));
}

export function useServerPages(read, deps = [], size = 25) {
  const [page, setPage] = useState(1);
  const [answer, setAnswer] = useState(null);
  const [problem, setProblem] = useState("");
  const [busy, setBusy] = useState(false);
  const [version, setVersion] = useState(0);
  const seen = useRef(deps);
  useEffect(() => {
    const fresh = changed(seen.current, deps);
    seen.current = deps;
    if (fresh && page !== 1) return setPage(1);
    let live = true;
    setBusy(true);
    read(page, size).then((a) => {
      if (!live) return;
      const total = Number(a?.total) || 0;
      const within = pageWithin(page, total, size);
      if (within !== page && total > 0) return setPage(within);
      setAnswer({ total, rows: Array.isArray(a?.rows) ? a.rows : [] });
      setProblem("");
      setBusy(false);
    }, (error) => {
      if (!live) return;
      setProblem(errorText(error));
      setBusy(false);
    });
    return () => { live = false; };
  }, [page, version, ...deps]);
  const total = answer?.total ?? 0;
  return {
    rows: answer?.rows ?? [], total, loaded: answer !== null, problem, busy, reload: () => setVersion((v) => v + 1),
    paged: { page, pages: pageCount(total, size), total, onPage: setPage },
  };
}
