// Lists the server pages (a mailbox, the call history, the address book):
// the screen's `read(page, size)` asks for one page (pages from 1) and
// answers { total, rows }; the hook keeps the page shown, reads it again
// on `reload()` and after a turn, and gives the kit's list its `paged`.
// A page past the end after a deletion turns back to the last one.
//
//   const list = useServerPages((page, size) => get(url + query({ page, size })).then(...), [filter]);
//   html`<${List} rows=${list.rows} paged=${list.paged} ... />`
import { useEffect, useState } from "preact/hooks";
import { pageCount } from "./rows.js";
import { errorText } from "./server.js";

// The page to show of `total` rows (from 1, within the pages there are).
export function pageWithin(page, total, size) {
  return Math.min(Math.max(1, page), pageCount(total, size));
}

export function useServerPages(read, deps = [], size = 25) {
  const [page, setPage] = useState(1);
  const [answer, setAnswer] = useState({ total: 0, rows: [] });
  const [problem, setProblem] = useState("");
  const [version, setVersion] = useState(0);
  useEffect(() => setPage(1), deps);
  useEffect(() => {
    let live = true;
    read(page, size).then((a) => {
      if (!live) return;
      const total = Number(a?.total) || 0;
      const within = pageWithin(page, total, size);
      if (within !== page && total > 0) return setPage(within);
      setAnswer({ total, rows: Array.isArray(a?.rows) ? a.rows : [] });
      setProblem("");
    }, (error) => live && setProblem(errorText(error)));
    return () => { live = false; };
  }, [page, version, ...deps]);
  return {
    rows: answer.rows, problem, reload: () => setVersion((v) => v + 1),
    paged: { page, pages: pageCount(answer.total, size), total: answer.total, onPage: setPage },
  };
}
