#!/usr/bin/env python3
"""Requests per second for a classic page that the template processor
expands on every request, calvorn against Debian's nginx serving the same
expanded bytes, with wrk as the load (wrk -t2 -c32 -d15s --latency by
default).

calvorn is set up by scripts/first-steps.sh (the README's first steps) in
a new working directory; the administrator's session (logged in over
HTTPS) is sent as the "session" cookie on every keep-alive request for
"reg_index.htm", the system administrator's start page (the browser
client's shell page: its translated title and the links of the client).  nginx (worker_processes
1, access_log off, keep-alive requests without a limit) serves, at the
same path, the page as calvorn expanded it before the first round.

Pinning: calvorn (all its threads; its control thread serves the web
connections) and nginx's master and worker run on one core
(--server-core), wrk on two others (--wrk-cores).  The server that is not
measured waits stopped (SIGSTOP); the two take turns from round to round.
Each line reports requests/s, the 99th percentile of the latency, errors
and the server's CPU share of its core; the summary gives the medians and
calvorn's figure as a multiple of nginx's (goal at least 0.8).

    python3 bench/page_render.py [--build DIR] [--seconds S] [--threads N]
        [--connections N] [--rounds N] [--server-core N] [--wrk-cores A,B]
        [--keep]

Not run by the tests: it needs wrk and nginx (scripts/install-deps.sh
--bench), the release build (target calvorn) and three idle cores; the
load average is printed before and after.
"""
import argparse
import os
import socket
import sys
import tempfile

from http_static import add_wrk_arguments, alternating_runs, show_medians, wrk_figures
from rest_get import get, start_calvorn, start_nginx
from server_process import add_run_arguments, free_port, leave_work, print_run_head, require_tools, stop_servers

PAGE = "/reg_index.htm"


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=5)
    add_wrk_arguments(ap, connections=32)
    args = ap.parse_args()
    require_tools(("wrk", "nginx", "taskset", "curl"))
    work = tempfile.mkdtemp(prefix="page-render-")
    os.chmod(work, 0o755)
    print_run_head()
    servers = []
    try:
        ports = [free_port(socket.SOCK_STREAM) for _ in range(4)]
        calvorn, cookie = start_calvorn(args, work, ports)
        servers.append(calvorn)
        body = get(calvorn.http_port, PAGE, cookie)
        if b"{lng" in body or b"[[" in body:
            sys.exit("calvorn did not expand %s" % PAGE)
        root = os.path.join(work, "nginx-root")
        os.makedirs(root)
        with open(root + PAGE, "wb") as f:
            f.write(body)
        print("%-8s %s: %d bytes" % ("calvorn", PAGE, len(body)), flush=True)
        nginx = start_nginx(args, work, ports[3], root, "text/html")
        servers.append(nginx)
        if get(nginx.http_port, PAGE, cookie) != body:
            sys.exit("nginx does not serve %s" % PAGE)
        for s in servers:
            s.pause()
        headers = ["-H", "Cookie: session=" + cookie, "-H", "Host: localhost"]

        def show(r):
            print("%-8s GET %s %10.0f requests/s  p99 %8.2f ms  errors %6d  server cpu %5.1f %% of its core" %
                  (r["server"], PAGE, r["rps"], r["p99_ms"], r["errors"], r["cpu_share"]), flush=True)

        results = alternating_runs(servers, [PAGE], args, lambda s, page: wrk_figures(
            s, "http://127.0.0.1:%d%s" % (s.http_port, page), headers, args), show)
        show_medians(results, servers, [PAGE], args, lambda page: "GET " + page, lambda page: 0.8)
    finally:
        stop_servers(servers)
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
