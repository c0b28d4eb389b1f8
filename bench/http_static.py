#!/usr/bin/env python3
"""Requests per second for a static file of 2 KiB from the data archive,
calvorn's web server against Debian's nginx serving the same bytes, with
wrk as the load (wrk -t2 -c64 -d15s --latency by default).

calvorn serves the file "css/bench.css" from its data archive
"calvorn.dat" (the default web files of data/web and the bench file,
packed by the build's archive tool into the working directory before the
first start);
nginx (worker_processes 1, access_log off, keep-alive requests without a
limit so that both keep a connection for the whole run, the open file
cache on, as a user serving static files would have it, and the serving
switches of Debian's nginx.conf: sendfile, tcp_nopush, gzip) serves the same
file from a copy of that folder.  Both present the same certificate over
HTTPS with the same protocol and suite (TLS 1.2, which is what calvorn
speaks, and ECDHE-RSA-AES128-GCM-SHA256, which it picks; the first lines
show what a client gets from each): calvorn_bench_web makes the
installation's default certificates before the first start and writes
the chain and key for nginx too.

Pinning: all of calvorn's threads (its control thread serves the web
connections) and nginx's master and worker run on one core
(--server-core), wrk on two others (--wrk-cores).  The server that is not
measured waits stopped (SIGSTOP), so that the two never share their core.

Rows: HTTP keep-alive, HTTPS keep-alive, and HTTP with "Connection: close"
(a new connection per request).  Each round runs every row for both
servers, the order alternating from round to round; each line reports
requests/s (good answers only: wrk's socket errors and answers other than
2xx/3xx are taken off the requests it completed), the 99th percentile of
the latency, those errors and the server's CPU share of its core.  The summary gives the median over the rounds and calvorn's figure
as a multiple of nginx's; the goal is at least 1.0 times nginx for the
keep-alive rows.

    python3 bench/http_static.py [--build DIR] [--seconds S] [--threads N]
        [--connections N] [--rounds N] [--rows http,https,close]
        [--server-core N] [--wrk-cores A,B] [--keep]

Not run by the tests: it needs wrk and nginx, which `scripts/install-deps.sh
--bench` installs, the release build (targets calvorn, calvorn_archive and
calvorn_bench_web), and three idle cores; a loaded machine disturbs the
figures, so the load average is printed before and after.
"""
import argparse
import os
import re
import shutil
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from server_process import (ServerProcess, add_run_arguments, cpu_seconds, free_port, leave_work, print_run_head,
                            require_tools, stop_servers)

FILE_NAME = "css/bench.css"  # style sheets are served without a session
FILE_SIZE = 2048

# The serving switches of the http block of Debian's /etc/nginx/nginx.conf,
# as every user of the package has them (sendfile sends a file's bytes
# from the page cache without a copy through nginx): every nginx of the
# benchmarks sets them (tests/bench_fairness_test.py holds both
# configurations to Debian's file).
DEBIAN_HTTP = """    sendfile on;
    tcp_nopush on;
    gzip on;
"""

NGINX_CONF = """worker_processes 1;
daemon off;
master_process on;
pid {work}/nginx.pid;
error_log {work}/error.log warn;
events {{
    worker_connections 1024;
}}
http {{
    access_log off;
    types {{
        text/css css;
    }}
{debian_http}    client_body_temp_path {work}/body;
    proxy_temp_path {work}/proxy;
    fastcgi_temp_path {work}/fastcgi;
    uwsgi_temp_path {work}/uwsgi;
    scgi_temp_path {work}/scgi;
    keepalive_requests 1000000000;
    keepalive_timeout 75s;
    open_file_cache max=1000 inactive=60s;
    open_file_cache_valid 60s;
    server {{
        listen 127.0.0.1:{http};
        listen 127.0.0.1:{https} ssl;
        ssl_certificate {chain};
        ssl_certificate_key {key};
        ssl_protocols TLSv1.2;
        ssl_ciphers ECDHE-RSA-AES128-GCM-SHA256;
        root {root};
    }}
}}
"""

ROWS = {
    "http": ("HTTP keep-alive", "http", []),
    "https": ("HTTPS keep-alive", "https", []),
    "close": ("HTTP Connection: close", "http", ["-H", "Connection: close"]),
}


def bench_file():
    """2 KiB of style sheet text, the same bytes for both servers."""
    line = "/* calvorn static file benchmark: 2 KiB of text served as it is stored. */\n"
    body = (line * (FILE_SIZE // len(line) + 1))[:FILE_SIZE - 1] + "\n"
    return body.encode()


def fetch(url, expected, limit=120.0):
    """Waits until the server serves the file byte for byte."""
    context = ssl._create_unverified_context()
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            with urllib.request.urlopen(url, timeout=2, context=context) as r:
                if r.status == 200 and r.read() == expected:
                    return True
        except (OSError, ValueError):
            pass
        time.sleep(0.2)
    return False


def tls_summary(port):
    """Protocol and cipher suite that an OpenSSL client gets from the port."""
    context = ssl._create_unverified_context()
    with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
        with context.wrap_socket(raw, server_hostname="localhost") as s:
            return "%s %s" % (s.version(), s.cipher()[0])


class WebServer(ServerProcess):
    """A server process with an HTTP and an HTTPS port."""

    def __init__(self, work, core):
        super().__init__(work, core)
        self.http_port = free_port(socket.SOCK_STREAM)
        self.https_port = free_port(socket.SOCK_STREAM)


class Calvorn(WebServer):
    name = "calvorn"

    def start(self, build, web_root):
        wd = os.path.join(self.work, "calvorn")
        subprocess.run([os.path.join(build, "bench", "calvorn_bench_web"), wd, str(self.http_port),
                        str(self.https_port), str(1 << self.core)], check=True)
        subprocess.run([os.path.join(build, "web", "calvorn_archive"),
                        os.path.join(wd, "calvorn.dat"), web_root], check=True, stdout=subprocess.DEVNULL)
        self.chain = os.path.join(wd, "bench-chain.pem")
        self.key = os.path.join(wd, "bench-key.pem")
        self.run_calvorn(build, wd)


class Nginx(WebServer):
    name = "nginx"

    def start(self, chain, key, web_root):
        nd = os.path.join(self.work, "nginx")
        os.makedirs(nd)
        conf = os.path.join(nd, "nginx.conf")
        with open(conf, "w") as f:
            f.write(NGINX_CONF.format(work=nd, http=self.http_port, https=self.https_port, chain=chain, key=key,
                                      root=web_root, debian_http=DEBIAN_HTTP))
        self.run_pinned(["nginx", "-p", nd, "-c", conf, "-e", os.path.join(nd, "error.log")])


def to_ms(value, unit):
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}[unit]


def add_wrk_arguments(ap, connections, wrk_cores="6,7"):
    """The options of a wrk benchmark: its length, threads and connections,
    the rounds of every row and server (order alternating), wrk's cores."""
    ap.add_argument("--seconds", type=int, default=15)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--connections", type=int, default=connections)
    ap.add_argument("--rounds", type=int, default=3, help="runs of every row and server, order alternating")
    ap.add_argument("--wrk-cores", default=wrk_cores)


def medians(results, server, row):
    """The median requests/s and p99 of the server's runs of the row, and
    the errors of all of them."""
    mine = [r for r in results if r["server"] == server and r["row"] == row]
    return (statistics.median(r["rps"] for r in mine), statistics.median(r["p99_ms"] for r in mine),
            sum(r["errors"] for r in mine))


def wrk_figures(server, url, extra, args):
    """One wrk run against the URL of the server (resumed for the run,
    paused after it): requests/s, the 99th percentile in ms, errors, the
    server's CPU share of its core and its CPU per good answer in
    microseconds (what a rate cannot show once the load generator's core is
    the limit)."""
    server.resume()
    cpu0 = cpu_seconds(server.pids())
    t0 = time.monotonic()
    out = subprocess.run(["taskset", "-c", args.wrk_cores, "wrk", "-t", str(args.threads), "-c",
                          str(args.connections), "-d", "%ds" % args.seconds, "--latency"] + extra + [url],
                         capture_output=True, text=True).stdout
    wall = time.monotonic() - t0
    cpu = cpu_seconds(server.pids()) - cpu0
    server.pause()
    done = re.search(r"^\s*(\d+) requests in ([\d.]+)(us|ms|s|m),", out, re.M)
    p99 = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s|m)\s*$", out, re.M)
    errors = 0
    socket_errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    if socket_errors:
        errors += sum(int(x) for x in socket_errors.groups())
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if non2xx:
        errors += int(non2xx.group(1))
    if not done or not p99:
        sys.exit("wrk gave no figures for %s %s:\n%s" % (server.name, url, out))
    # The rate counts only good answers: every error (a refused or cut
    # connection, a request that timed out, an answer other than 2xx/3xx)
    # is taken off the requests wrk completed.
    seconds = to_ms(done.group(2), done.group(3)) / 1000.0
    good = max(0, int(done.group(1)) - errors)
    return {"server": server.name, "rps": good / seconds if seconds else 0.0,
            "p99_ms": to_ms(p99.group(1), p99.group(2)), "errors": errors,
            "cpu_share": 100.0 * cpu / wall if wall else 0.0, "cpu_us": 1e6 * cpu, "good": good,
            "cpu_us_per_answer": 1e6 * cpu / good if good else float("nan")}


def alternating_runs(servers, rows, args, run, show):
    """`args.rounds` runs of every row on every server, the servers taking
    turns (their order alternates from row to row and from round to
    round); `run(server, row)` gives a run's figures, or None where the
    server has no such row; each run is shown as it ends."""
    results = []
    for n in range(args.rounds):
        for i, row in enumerate(rows):
            for s in servers if (n + i) % 2 == 0 else list(reversed(servers)):
                r = run(s, row)
                if r is not None:
                    r["row"] = row
                    show(r)
                    results.append(r)
    return results


def show_medians(results, servers, rows, args, label, goal=lambda row: 1.0):
    """The median figures of every row and server, and calvorn's
    requests/s as a multiple of nginx's against the row's goal (None: the
    row has none)."""
    print("median of %d rounds (wrk -t%d -c%d -d%ds --latency; server core %d, wrk cores %s):" %
          (args.rounds, args.threads, args.connections, args.seconds, args.server_core, args.wrk_cores))
    for row in rows:
        median = {}
        for s in servers:
            median[s.name] = medians(results, s.name, row)
            print("  %-24s %-8s %10.0f requests/s  p99 %8.2f ms  errors %d" % ((label(row), s.name) + median[s.name]))
        ratio = median["calvorn"][0] / median["nginx"][0] if median["nginx"][0] else float("nan")
        wanted = goal(row)
        verdict = "" if wanted is None else "  (goal >= %.1f: %s)" % (wanted, "met" if ratio >= wanted else "NOT met")
        print("  %-24s calvorn / nginx: %.2f%s" % (label(row), ratio, verdict), flush=True)


def run_wrk(server, row, args):
    """One wrk run of the row against the server; its figures."""
    label, scheme, extra = ROWS[row]
    port = server.https_port if scheme == "https" else server.http_port
    return wrk_figures(server, "%s://127.0.0.1:%d/%s" % (scheme, port, FILE_NAME), extra, args)


def show_run(r, label, width):
    """The line of one run: the server, the row's label in a column `width`
    wide, and the run's figures."""
    print("%-8s %-*s %10.0f requests/s  p99 %8.2f ms  errors %6d  server cpu %5.1f %% of its core" %
          (r["server"], width, label, r["rps"], r["p99_ms"], r["errors"], r["cpu_share"]), flush=True)


def show(r):
    show_run(r, ROWS[r["row"]][0], 24)


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=5)
    add_wrk_arguments(ap, connections=64)
    ap.add_argument("--rows", default="http,https,close")
    args = ap.parse_args()
    rows = args.rows.split(",")
    for row in rows:
        if row not in ROWS:
            sys.exit("unknown row %s (http, https, close)" % row)
    require_tools(("wrk", "nginx", "taskset"))
    build = os.path.abspath(args.build)
    source_web = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "web")
    work = tempfile.mkdtemp(prefix="http-static-")
    os.chmod(work, 0o755)
    web_root = os.path.join(work, "web")
    shutil.copytree(source_web, web_root)
    content = bench_file()
    os.makedirs(os.path.dirname(os.path.join(web_root, FILE_NAME)), exist_ok=True)
    with open(os.path.join(web_root, FILE_NAME), "wb") as f:
        f.write(content)
    print_run_head()
    calvorn = Calvorn(work, args.server_core)
    nginx = Nginx(work, args.server_core)
    servers = [calvorn, nginx]
    try:
        calvorn.start(build, web_root)
        nginx.start(calvorn.chain, calvorn.key, web_root)
        for s in servers:
            for scheme, port in (("http", s.http_port), ("https", s.https_port)):
                if not fetch("%s://127.0.0.1:%d/%s" % (scheme, port, FILE_NAME), content):
                    sys.exit("%s does not serve %s over %s; see %s" % (s.name, FILE_NAME, scheme, work))
            print("%-8s TLS: %s" % (s.name, tls_summary(s.https_port)), flush=True)
            s.pause()
        results = alternating_runs(servers, rows, args, lambda s, row: run_wrk(s, row, args), show)
        show_medians(results, servers, rows, args, lambda row: ROWS[row][0],
                     lambda row: None if row == "close" else 1.0)
    finally:
        stop_servers(servers)
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
