#!/usr/bin/env python3
"""Keep-alive address-book list requests per second, calvorn against
Debian's nginx returning the same body bytes from files, with wrk as the
load (wrk -t2 -c16 -d15s --latency by default): how many directory
lookups of phones and apps one server answers.

calvorn's working directory is made by calvorn_bench_directory (plain HTTP
on one loopback port only): the domain "pbx.test" with 500 extensions (1 to
500, web password "pw" and the number) and 10,000 shared address-book
entries, the rows of bench/ldap_search.py (one first name in forty is
"Anna", and "Hoffmann" and "Neumann" are two last names in ten, so "ann"
matches about a fifth of them).  Extension 41's session is sent as the
"session" cookie on every request, with the list cached (warm):

- page 1 (size 25) without a filter;
- page 1 with "filter=ann";
- page 40 with "filter=ann".

nginx (worker_processes 1, access_log off) serves, at the same path, the
bodies that calvorn answered before the first round, chosen by the query's
"page" and "filter".  Both servers are pinned to --server-core, the one not
measured waits stopped (SIGSTOP); ours and nginx's runs alternate from
round to round.  Each line reports requests/s, the 99th percentile of the
latency and errors; the summary gives the medians and calvorn's figure as a
multiple of nginx's (compass goal at least 1.0 with the list cached).

Beside the table:
- the build: the time of the first list request after 41's own entry
  changed (which drops 41's cached list), the median of --builds;
- the cache's bytes per item: the growth of the server's memory (its
  proportional set size, which for the private heap is its resident memory)
  while users 101 to 200, logged in before, each request their list once
  (100 entries), divided by the items the cache holds more afterwards.
  100 lists of 10,501 items pass the cache's limit of 1,000,000 items, which
  drops the least recently used lists first: the items held are counted the
  same way.

    python3 bench/adrbook_list.py [--build DIR] [--seconds S] [--threads N]
        [--connections N] [--rounds N] [--builds N] [--server-core N]
        [--wrk-cores A,B] [--keep]

Not run by the tests: it needs wrk and nginx (scripts/install-deps.sh
--bench), the release build (targets calvorn and calvorn_bench_directory)
and two idle cores; the load average is printed before and after.
"""
import argparse
import hashlib
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from http_static import add_wrk_arguments, alternating_runs, show_medians, show_run, wrk_figures
from ldap_search import rows
from rest_get import get, start_nginx
from server_process import (ServerProcess, add_run_arguments, free_port, leave_work, print_run_head, memory_mb,
                            require_tools, stop_servers)

DOMAIN = "pbx.test"
EXTENSIONS = 500
ENTRIES = 10000
USER = "41"
BOOK = "/rest/user/%s@" + DOMAIN + "/adrbook"
ROWS = [("page 1", "?page=1&size=25"), ("page 1 filter=ann", "?page=1&size=25&filter=ann"),
        ("page 40 filter=ann", "?page=40&size=25&filter=ann")]
ITEM_LIMIT = 1000000
MEMORY_USERS = range(101, 201)

# nginx picks the file of the query: /bodies/PAGE-FILTER.json.
LOCATION = """        location = %s {
            try_files /bodies/$arg_page-$arg_filter.json =404;
        }
"""


class Calvorn(ServerProcess):
    name = "calvorn"

    def start(self, build, rows_file, extensions=EXTENSIONS):
        self.http_port = free_port(socket.SOCK_STREAM)
        wd = os.path.join(self.work, "calvorn")
        subprocess.run([os.path.join(build, "bench", "calvorn_bench_directory"), wd, DOMAIN, "1", str(extensions),
                        rows_file, str(self.http_port), str(1 << self.core), "web"], check=True)
        self.run_calvorn(build, wd)


def request(port, path, cookie="", body=None):
    """The answer's body and headers of one request (JSON body: a POST)."""
    headers = {"Host": "localhost", "Content-Type": "application/json"}
    if cookie:
        headers["Cookie"] = "session=" + cookie
    r = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), headers=headers,
                               data=None if body is None else json.dumps(body).encode())
    with urllib.request.urlopen(r, timeout=60) as answer:
        return answer.read(), answer.headers


def login(port, user, limit=120.0):
    """The session cookie of the extension (its web password "pw" and its
    number), waiting for the server's start."""
    proof = hashlib.md5(("pw" + user).encode()).hexdigest()
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            _, headers = request(port, "/rest/system/session", body={"name": "auth",
                                                                    "value": "%s@%s %s" % (user, DOMAIN, proof)})
            for cookie in headers.get_all("Set-Cookie") or []:
                if cookie.startswith("session="):
                    return cookie.split(";")[0][len("session="):]
        except OSError:
            pass
        time.sleep(0.5)
    sys.exit("extension %s could not log in on port %d" % (user, port))


def build_times(calvorn, cookie, count):
    """Milliseconds of the first list request after each change of 41's own
    entry (the same number each time, so the entry changes, never grows)."""
    times = []
    for n in range(count):
        request(calvorn.http_port, BOOK % USER, cookie, {"number": "+4930999999", "first": "Bench%d" % n})
        t0 = time.monotonic()
        request(calvorn.http_port, BOOK % USER + ROWS[0][1], cookie)
        times.append((time.monotonic() - t0) * 1000)
    return times


def bytes_per_item(calvorn, held):
    """The memory growth per item held while users 101 to 200 build their
    lists; `held` lists the items of the lists cached before, oldest first."""
    sessions = [(user, login(calvorn.http_port, str(user))) for user in MEMORY_USERS]
    before_items = sum(held)
    before = memory_mb(calvorn.pids())
    for user, cookie in sessions:
        body, _ = request(calvorn.http_port, BOOK % user + ROWS[0][1], cookie)
        items = json.loads(body)["total"]
        while held and sum(held) + items > ITEM_LIMIT:
            held.pop(0)
        held.append(items)
    after = memory_mb(calvorn.pids())
    return (after - before) * 1024 * 1024 / (sum(held) - before_items), after - before, sum(held) - before_items


def show(r):
    show_run(r, r["row"], 20)


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=6)
    add_wrk_arguments(ap, connections=16, wrk_cores="7")
    ap.add_argument("--builds", type=int, default=5)
    args = ap.parse_args()
    require_tools(("wrk", "nginx", "taskset"))
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="adrbook-list-")
    os.chmod(work, 0o755)
    print_run_head()
    rows_file = os.path.join(work, "rows.tsv")
    with open(rows_file, "w") as f:
        for row in rows(ENTRIES):
            f.write("\t".join(row) + "\n")
    calvorn = Calvorn(work, args.server_core)
    servers = [calvorn]
    try:
        calvorn.start(build, rows_file)
        cookie = login(calvorn.http_port, USER)
        builds = build_times(calvorn, cookie, args.builds)
        root = os.path.join(work, "nginx-root")
        os.makedirs(os.path.join(root, "bodies"))
        bodies = {}
        for what, query in ROWS:
            bodies[query] = get(calvorn.http_port, BOOK % USER + query, cookie)
            page = query.split("page=")[1].split("&")[0]
            text = query.split("filter=")[1] if "filter=" in query else ""
            with open(os.path.join(root, "bodies", "%s-%s.json" % (page, text)), "wb") as f:
                f.write(bodies[query])
            print("calvorn  %-20s %d bytes, total %d" % (what, len(bodies[query]), json.loads(bodies[query])["total"]),
                  flush=True)
        nginx = start_nginx(args, work, free_port(socket.SOCK_STREAM), root, "application/json",
                            LOCATION % (BOOK % USER))
        servers.append(nginx)
        for what, query in ROWS:
            if get(nginx.http_port, BOOK % USER + query, cookie) != bodies[query]:
                sys.exit("nginx does not serve %s" % what)
        for s in servers:
            s.pause()
        headers = ["-H", "Cookie: session=" + cookie, "-H", "Host: localhost"]
        queries = dict(ROWS)
        results = alternating_runs(servers, list(queries), args, lambda s, what: wrk_figures(
            s, "http://127.0.0.1:%d%s" % (s.http_port, BOOK % USER + queries[what]), headers, args), show)
        show_medians(results, servers, list(queries), args, lambda what: what)
        print("first request after a drop (the build of %d items): median %.1f ms of %s" %
              (json.loads(bodies[ROWS[0][1]])["total"], statistics.median(builds),
               " ".join("%.1f" % t for t in builds)), flush=True)
        calvorn.resume()
        per_item, grown, items = bytes_per_item(calvorn, [json.loads(bodies[ROWS[0][1]])["total"]])
        print("cache: %.0f bytes per item (%.1f MB more memory for %d more items held after 100 lists)" %
              (per_item, grown, items), flush=True)
    finally:
        stop_servers(servers)
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
