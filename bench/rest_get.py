#!/usr/bin/env python3
"""Keep-alive REST GETs per second, calvorn against Debian's nginx
returning the same body bytes from a file, with wrk as the load
(wrk -t2 -c64 -d15s --latency by default).

calvorn is set up by scripts/first-steps.sh (the README's first steps) in
a new working directory: the domain "pbx.test" with 1 000 extensions; the
administrator's session (logged in over HTTPS) is sent as the "session"
cookie on every request.  Six requests are measured:

- GET /rest/domain/pbx.test/users: the list of the 1 000 accounts;
- GET /rest/system/session: the session's kind, names and limits;
- GET /rest/domain/pbx.test/account/1000/image?category=picture&resolution=150x150:
  a picture of 20 KB (a PNG the benchmark makes and uploads first), as
  every contact list and page loads such images;
- GET /rest/domain/pbx.test/extensions?page=3&size=100: the third page of
  the administrator's extension table (100 extensions with their state);
- GET /rest/system/translation/de/index.htm,g and GET /rest/system/css:
  the texts and the style sheet that every page load of the browser
  client fetches.

nginx (worker_processes 1, access_log off, keep-alive requests without a
limit, the open file cache on) serves, at the same paths, the bodies that calvorn answered before
the first round, as "application/json" files (the picture as
"image/png", the style sheet as "text/css").  Rows: each request plain,
and the first two JSON requests with "Accept-Encoding: deflate" (calvorn
only: it deflates bodies above 256 bytes for a client that accepts it;
nginx serves the plain file).

Pinning: calvorn (all its threads; its control thread serves the web
connections) and nginx's master and worker run on one core
(--server-core), wrk on two others (--wrk-cores).  The server that is not
measured waits stopped (SIGSTOP), so that the two never share their core;
ours and nginx's runs alternate from round to round.  Each line reports
requests/s, the 99th percentile of the latency and errors (wrk's socket
errors plus answers other than 2xx/3xx); the summary gives the medians and
calvorn's figure as a multiple of nginx's, with the range of the rounds'
multiples, against the request's goal (GOALS: 0.5 for the lists, 0.9 for
the small answers).  --only names the rows to run ("users,users+deflate").

    python3 bench/rest_get.py [--build DIR] [--seconds S] [--threads N]
        [--connections N] [--rounds N] [--server-core N] [--wrk-cores A,B]
        [--keep]

Not run by the tests: it needs wrk and nginx (scripts/install-deps.sh
--bench), the release build (target calvorn) and three idle cores; the
load average is printed before and after.
"""
import argparse
import os
import random
import re
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

from http_static import add_wrk_arguments, alternating_runs, show_run, wrk_figures
from server_process import add_run_arguments, children_of, free_port, leave_work, load_average, print_run_head, require_tools

EXTENSIONS = 1000
PICTURE = "/rest/domain/pbx.test/account/1000/image"
PATHS = {
    "users": "/rest/domain/pbx.test/users",
    "session": "/rest/system/session",
    "image": PICTURE + "?category=picture&resolution=150x150",
    "extensions": "/rest/domain/pbx.test/extensions?page=3&size=100",
    "translation": "/rest/system/translation/de/index.htm,g",
    "css": "/rest/system/css",
}
ROWS = [("users", False), ("session", False), ("image", False), ("extensions", False), ("translation", False),
        ("css", False), ("users", True), ("session", True)]
# calvorn's requests/s as a multiple of nginx's that each request should
# reach: the lists half of the bytes' limit, the small answers nearly all.
GOALS = {"users": 0.5, "extensions": 0.5, "session": 0.9, "image": 0.9, "translation": 0.9, "css": 0.9}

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
    default_type {default_type};
    client_body_temp_path {work}/body;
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
        root {root};
{locations}    }}
}}
"""


class Process:
    """A server on the measured core: pausing, resuming, its CPU time."""

    def __init__(self, name, pid, http_port):
        self.name = name
        self.pid = pid
        self.http_port = http_port

    def pids(self):
        return children_of(self.pid)

    def pause(self):
        for pid in self.pids():
            os.kill(pid, signal.SIGSTOP)

    def resume(self):
        for pid in self.pids():
            os.kill(pid, signal.SIGCONT)

    def stop(self):
        for pid in self.pids():
            try:
                os.kill(pid, signal.SIGCONT)
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def get(port, path, cookie, limit=30.0):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path),
                                     headers={"Cookie": "session=" + cookie, "Host": "localhost"})
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            with urllib.request.urlopen(request, timeout=2) as r:
                if r.status == 200:
                    return r.read()
        except OSError:
            pass
        time.sleep(0.2)
    sys.exit("no answer for %s on port %d" % (path, port))


def start_calvorn(args, work, ports, more_options=()):
    """The server set up by scripts/first-steps.sh on the ports (SIP, HTTP,
    HTTPS) and the administrator's session cookie."""
    wd = os.path.join(work, "calvorn")
    env = dict(os.environ, CALVORN_BUILD_DIR=os.path.abspath(args.build))
    subprocess.run(["taskset", "-c", str(args.server_core),
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "first-steps.sh"),
                    "--sip-port", str(ports[0]), "--http-port", str(ports[1]), "--https-port", str(ports[2])] +
                   list(more_options) + [wd], check=True, env=env, stdout=subprocess.DEVNULL)
    with open(os.path.join(wd, "server.pid")) as f:
        calvorn = Process("calvorn", int(f.read()), ports[1])
    with open(os.path.join(wd, "cookies")) as f:
        return calvorn, re.search(r"\tsession\t(\S+)", f.read()).group(1)


def start_nginx(args, work, port, root, default_type, locations=""):
    """nginx serving the files of root on the HTTP port."""
    nd = os.path.join(work, "nginx")
    os.makedirs(nd)
    conf = os.path.join(nd, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(work=nd, http=port, root=root, default_type=default_type, locations=locations))
    out = open(os.path.join(work, "nginx.out"), "w")
    proc = subprocess.Popen(["taskset", "-c", str(args.server_core), "nginx", "-p", nd, "-c", conf,
                             "-e", os.path.join(nd, "error.log")], stdout=out, stderr=subprocess.STDOUT,
                            start_new_session=True)
    return Process("nginx", proc.pid, port)


def picture_png():
    """A PNG of 20 KB: 96 x 72 RGB pixels of noise that does not compress."""
    rng = random.Random(1)
    width, height = 96, 72
    rows = b"".join(b"\x00" + bytes(rng.randrange(256) for _ in range(width * 3)) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def upload_picture(port, cookie):
    request = urllib.request.Request("http://127.0.0.1:%d%s&type=image/png" % (port, PATHS["image"]),
                                     data=picture_png(), method="POST",
                                     headers={"Cookie": "session=" + cookie, "Host": "localhost"})
    with urllib.request.urlopen(request, timeout=10) as r:
        if r.read() != b"true":
            sys.exit("the picture was not stored")


def run_wrk(server, row, cookie, args):
    what, deflate = row
    headers = ["-H", "Cookie: session=" + cookie, "-H", "Host: localhost"]
    if deflate:
        headers += ["-H", "Accept-Encoding: deflate"]
    return wrk_figures(server, "http://127.0.0.1:%d%s" % (server.http_port, PATHS[what]), headers, args)


def label(row):
    return "GET %s%s" % (row[0], " deflate" if row[1] else "")


def show(r):
    show_run(r, label(r["row"]), 22)


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=5)
    add_wrk_arguments(ap, connections=64)
    ap.add_argument("--only", default="", help="rows to run, e.g. users,users+deflate (default: all)")
    args = ap.parse_args()
    rows = [row for row in ROWS if not args.only or row[0] + ("+deflate" if row[1] else "") in args.only.split(",")]
    if not rows:
        sys.exit("--only names no row")
    require_tools(("wrk", "nginx", "taskset", "curl"))
    work = tempfile.mkdtemp(prefix="rest-get-")
    os.chmod(work, 0o755)
    print_run_head()
    servers = []
    try:
        ports = [free_port(socket.SOCK_STREAM) for _ in range(4)]
        names = " ".join(str(1000 + n) for n in range(EXTENSIONS))
        calvorn, cookie = start_calvorn(args, work, ports, ("--extensions", names))
        servers.append(calvorn)
        upload_picture(calvorn.http_port, cookie)
        root = os.path.join(work, "nginx-root")
        for what, path in PATHS.items():
            body = get(calvorn.http_port, path, cookie)
            file = root + path.split("?")[0]
            os.makedirs(os.path.dirname(file), exist_ok=True)
            with open(file, "wb") as f:
                f.write(body)
            print("%-8s %s: %d bytes" % ("calvorn", path, len(body)), flush=True)
        locations = "".join("        location = %s {\n            default_type %s;\n        }\n" % typed
                            for typed in ((PICTURE, "image/png"), (PATHS["css"], "text/css")))
        nginx = start_nginx(args, work, ports[3], root, "application/json", locations)
        servers.append(nginx)
        for what, path in PATHS.items():
            if get(nginx.http_port, path, cookie) != open(root + path.split("?")[0], "rb").read():
                sys.exit("nginx does not serve %s" % path)
        for s in servers:
            s.pause()
        results = alternating_runs(servers, rows, args,
                                   lambda s, row: None if row[1] and s is nginx else run_wrk(s, row, cookie, args), show)
        print("median of %d rounds (wrk -t%d -c%d -d%ds --latency; server core %d, wrk cores %s):" %
              (args.rounds, args.threads, args.connections, args.seconds, args.server_core, args.wrk_cores))
        plain = {}
        for row in rows:
            for s in servers:
                mine = [r for r in results if r["server"] == s.name and r["row"] == row]
                if not mine:
                    continue
                figures = (statistics.median(r["rps"] for r in mine), statistics.median(r["p99_ms"] for r in mine),
                           sum(r["errors"] for r in mine))
                if not row[1]:
                    plain[(s.name, row[0])] = figures[0]
                print("  %-22s %-8s %10.0f requests/s  p99 %8.2f ms  errors %d" % ((label(row), s.name) + figures))
            theirs = plain.get(("nginx", row[0]))
            ours = [r["rps"] for r in results if r["server"] == "calvorn" and r["row"] == row]
            rounds = [r["rps"] for r in results if r["server"] == "nginx" and r["row"] == (row[0], False)]
            if theirs and ours:
                ratio = statistics.median(ours) / theirs
                each = [a / b for a, b in zip(ours, rounds)]
                goal = GOALS[row[0]]
                print("  %-22s calvorn / nginx (plain file): %.2f  (rounds %.2f-%.2f; goal >= %.1f: %s)" %
                      (label(row), ratio, min(each), max(each), goal, "met" if ratio >= goal else "NOT met"),
                      flush=True)
    finally:
        for s in servers:
            s.stop()
        print("load average after: %s" % load_average(), flush=True)
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
