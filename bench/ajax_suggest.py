#!/usr/bin/env python3
"""Keep-alive ajax suggestions per second, calvorn against Debian's nginx
returning the same body bytes from a file, with wrk as the load (wrk -t2
-c16 -d15s --latency by default): the search box of the classic pages asks
"ajax.htm?action=search_suggest&accounts=..." on every keystroke.

calvorn's working directory is made by calvorn_bench_directory (plain HTTP
on one loopback port only): the domain "pbx.test" with 2,000 extensions (1
to 2,000, web password "pw" and the number) and no address book.
Extension 41's session is sent as the "session" cookie on every request of
"ajax.htm?action=search_suggest&accounts=1" (1,111 of the accounts match).

nginx (worker_processes 1, access_log off) serves at the same path the
body that calvorn answered before the first round.  Both servers are
pinned to --server-core, the one not measured waits stopped (SIGSTOP);
ours and nginx's runs alternate from round to round.  Each line reports
requests/s, the 99th percentile of the latency and errors; the summary
gives the medians and calvorn's figure as a multiple of nginx's.

    python3 bench/ajax_suggest.py [--build DIR] [--seconds S] [--threads N]
        [--connections N] [--rounds N] [--server-core N] [--wrk-cores A,B]
        [--keep]

Not run by the tests: it needs wrk and nginx (scripts/install-deps.sh
--bench), the release build (targets calvorn and calvorn_bench_directory)
and two idle cores; the load average is printed before and after.
"""
import argparse
import os
import socket
import sys
import tempfile

from adrbook_list import Calvorn, login
from http_static import add_wrk_arguments, alternating_runs, show_medians, show_run, wrk_figures
from rest_get import get, start_nginx
from server_process import add_run_arguments, free_port, leave_work, print_run_head, require_tools, stop_servers

EXTENSIONS = 2000
USER = "41"
PATH = "/ajax.htm"
QUERY = "?action=search_suggest&accounts=1"
ROW = "accounts=1"

# nginx answers the one query with the file of calvorn's answer.
LOCATION = """        location = %s {
            default_type text/xml;
            try_files /suggest.xml =404;
        }
"""


def show(r):
    show_run(r, r["row"], 12)


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=6)
    add_wrk_arguments(ap, connections=16, wrk_cores="7")
    args = ap.parse_args()
    require_tools(("wrk", "nginx", "taskset"))
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="ajax-suggest-")
    os.chmod(work, 0o755)
    print_run_head()
    rows_file = os.path.join(work, "rows.tsv")
    open(rows_file, "w").close()
    calvorn = Calvorn(work, args.server_core)
    servers = [calvorn]
    try:
        calvorn.start(build, rows_file, EXTENSIONS)
        cookie = login(calvorn.http_port, USER)
        body = get(calvorn.http_port, PATH + QUERY, cookie)
        if body.count(b"<L>") != 1111:
            sys.exit("calvorn answered %d suggestions, not 1111" % body.count(b"<L>"))
        print("calvorn  %-12s %d bytes, %d rows" % (ROW, len(body), body.count(b"<L>")), flush=True)
        root = os.path.join(work, "nginx-root")
        os.makedirs(root)
        with open(os.path.join(root, "suggest.xml"), "wb") as f:
            f.write(body)
        nginx = start_nginx(args, work, free_port(socket.SOCK_STREAM), root, "text/xml", LOCATION % PATH)
        servers.append(nginx)
        if get(nginx.http_port, PATH + QUERY, cookie) != body:
            sys.exit("nginx does not serve the suggestions")
        for s in servers:
            s.pause()
        headers = ["-H", "Cookie: session=" + cookie, "-H", "Host: localhost"]
        results = alternating_runs(servers, [ROW], args, lambda s, what: wrk_figures(
            s, "http://127.0.0.1:%d%s" % (s.http_port, PATH + QUERY), headers, args), show)
        show_medians(results, servers, [ROW], args, lambda what: what)
    finally:
        stop_servers(servers)
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
