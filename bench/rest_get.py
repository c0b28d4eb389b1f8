#!/usr/bin/env python3
"""REST GETs, calvorn against Debian's nginx serving the same body bytes
from files (deflated answers against nginx's gzip_static of the same
bytes), each list both as calvorn keeps it and built fresh after a change.

calvorn is set up by scripts/first-steps.sh (the README's first steps) in
a new working directory: the domain "pbx.test" with 1 000 extensions; the
administrator's session (logged in over HTTPS) is sent as the "session"
cookie on every request.  The load generator's address (127.0.0.1) is put
on calvorn's access list as trusted ("white"), as an administrator does
for a monitoring host: the accept guard otherwise closes a connection from
an address that already has 16 unanswered ones, which wrk's 64
connections opened at once reach.  The requests:

- lists (goal 0.5): the domain's accounts (/rest/domain/pbx.test/users),
  the system's accounts (/rest/system/users), the domain list of the
  administration pages for every kind and for extensions
  (/rest/domain/pbx.test/userlist, .../userlist/extensions), and pages of
  100 and 10 of the extension table (/rest/domain/pbx.test/extensions?
  page=3&size=100, size=10);
- counts (goal 0.8): /rest/domain/pbx.test/status/registrations and
  .../status/extensions-full;
- small answers (goal 0.9, and a p99 within 2x nginx's): the session
  (/rest/system/session), a 20 KB picture of an account (a PNG the
  benchmark uploads first), the texts and the style sheet that every page
  load of the browser client fetches (/rest/system/translation/de/
  index.htm,g and /rest/system/css).

Two ways of measuring:

- "kept": keep-alive GETs with wrk (-t2 -c64 -d15s --latency by default)
  and nothing changed, so calvorn may answer from what it kept, measured
  by the server's CPU per good answer (its processes' user and system time
  over the run, divided by the answers other than wrk's socket errors and
  answers other than 2xx/3xx): once wrk's own core is the limit, both
  servers reach about the rate it can send, and the rate says nothing of
  what an answer cost.  The rate, the 99th percentile and the errors are
  printed beside it;
- "fresh" (lists and counts): on one keep-alive connection, each GET comes
  at once after a change's answer, --probes such pairs back to back, so
  that both servers serve warm (an exchange that follows a pause finds
  the server's caches cold and costs nginx two to three times its warm
  GET, which pulls every ratio toward 1).  A batch is measured by what it
  cost the server: the time its threads spent on a processor (the
  scheduler's count of every thread, /proc/PID/task/TID/schedstat) from
  just before the first request until --tail ms after the last answer,
  less what the server spends in as long when nothing is asked (its
  timers; measured before the batches).  A calvorn GET costs the batches
  of pairs less as many changes alone, divided by --probes (blocks of ten
  pairs and ten changes alone taking turns, so that a load that moves
  during the row moves both alike);
  nginx's, its batch of GETs back to back divided by --probes.  calvorn's
  threads that put a change on the disk ("file-work", "file-sync")
  count to the change, not to the GET.  Two changes: "fresh" changes one row
  the list shows (a PUT of the first name of extension 1250, or of the
  sixth on a page, alternating between two names of one length, which
  calvorn writes to the account's rows and its change log); "fresh all"
  changes what every row reads (the system's name format, alternating
  between last-first and first-last, by a POST of the system settings),
  so that every piece of the list is made again (every extension has a
  first and a last name for it, set before the first round); "fresh
  picture" uploads the 20 KB picture of account 1000 again (the same PNG,
  a POST of the image), which changes nothing the lists show.  Each calvorn
  GET of a list must show the change (its body differs from the GET
  before; after a picture, it must not), else the run ends.  The change itself is measured by the batch
  of changes alone: its CPU (the disk threads' included) and its time to
  the answer, which calvorn sends once the change is on the disk.  The
  figure of a fresh and of a kept row is nginx's CPU per GET over
  calvorn's (above 1 favours calvorn, like the rates).

- "changing": the kept rows of BESIDE_CHANGES_ROWS with wrk while
  CHANGE_CLIENTS more connections change a row (as "fresh" does) at
  --change-rate changes a second in all, each waiting for its answer:
  calvorn's CPU per GET (its CPU over the run less the changes answered
  beside the GETs at what --probes changes cost alone, disk threads
  included), the GETs' rate and 99th percentile, and how busy calvorn's
  core was, against nginx's GETs alone (nginx stores nothing).

Deflated rows send "Accept-Encoding: deflate" to calvorn (which deflates
REST answers above 256 bytes) and "Accept-Encoding: gzip" to nginx, which
serves the file's copy made beforehand with gzip -9 (gzip_static on, as a
user of nginx serving fixed answers would have it); the sizes of both are
printed.  nginx (worker_processes 1, access_log off, keep-alive requests
without a limit, the open file cache on, and the serving switches of
Debian's nginx.conf: sendfile, tcp_nopush, gzip) serves, at the same paths, the
bodies that calvorn answered before the first round (the two extension
pages by their "size", through a rewrite to a file of their own).

Pinning: calvorn (all its threads; its control thread serves the web
connections) and nginx's master and worker run on one core
(--server-core), wrk and the fresh client on others (--wrk-cores).  The
server that is not measured waits stopped (SIGSTOP), so that the two
never share their core; ours and nginx's runs alternate from row to row
and round to round.  The summary gives the medians and calvorn's figure as
a multiple of nginx's, with the range of the rounds' multiples, against
the request's goal.  --only names the rows to run by their labels
("users,users deflate,users fresh"); --modes kept,fresh picks the ways.

    python3 bench/rest_get.py [--build DIR] [--seconds S] [--threads N]
        [--connections N] [--rounds N] [--probes N] [--tail MS]
        [--server-core N] [--wrk-cores A,B] [--only ROWS] [--modes M]
        [--keep]

Not run by the tests: it needs wrk and nginx (scripts/install-deps.sh
--bench), the release build (target calvorn) and three idle cores; the
load average is printed before and after.
"""
import argparse
import gzip
import json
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
import threading
import time
import urllib.request
import zlib

from http_static import DEBIAN_HTTP, add_wrk_arguments, show_run, wrk_figures
from server_process import (add_run_arguments, children_of, cpu_between, free_port, leave_work, load_average,
                            print_run_head, require_tools, thread_cpu_ns)

EXTENSIONS = 1000
PICTURE = "/rest/domain/pbx.test/account/1000/image"
EXTENSION_PAGE = "/rest/domain/pbx.test/extensions"
# What every fresh GET comes after: the first name of an extension that
# the list shows (on a page, its sixth row), by REST; or what every row
# reads, the system's name format.
CHANGE = "/rest/domain/pbx.test/user_settings/%d"
CHANGED_NAMES = ("Ann", "Bob")
SYSTEM_SETTINGS = "/rest/system/config"
NAME_FORMATS = ("l_space_f", "f_space_l")
ROW_CHANGE, ALL_CHANGE, PICTURE_CHANGE, BESIDE_CHANGES = "row", "all", "picture", "beside"
# The GETs measured beside changes ("changing"), and the changes' clients.
BESIDE_CHANGES_ROWS = ("session", "users")
CHANGE_CLIENTS = 4

LIST, COUNT, SMALL = "list", "count", "small"
# label, path, kind.  The goals are calvorn's rate as a multiple of
# nginx's: the lists half of the bytes' limit, the counts most of it, the
# small answers nearly all.
REQUESTS = [
    ("users", "/rest/domain/pbx.test/users", LIST),
    ("system users", "/rest/system/users", LIST),
    ("userlist", "/rest/domain/pbx.test/userlist", LIST),
    ("userlist extensions", "/rest/domain/pbx.test/userlist/extensions", LIST),
    ("extension page 100", EXTENSION_PAGE + "?page=3&size=100", LIST),
    ("extension page 10", EXTENSION_PAGE + "?page=3&size=10", LIST),
    ("registrations count", "/rest/domain/pbx.test/status/registrations", COUNT),
    ("extensions-full count", "/rest/domain/pbx.test/status/extensions-full", COUNT),
    ("session", "/rest/system/session", SMALL),
    ("image", PICTURE + "?category=picture&resolution=150x150", SMALL),
    ("translation", "/rest/system/translation/de/index.htm,g", SMALL),
    ("css", "/rest/system/css", SMALL),
]
# A list made again after a change of what every row reads has its own,
# lower goal: all of its pieces are made again.
GOALS = {LIST: 0.5, COUNT: 0.8, SMALL: 0.9}
ALL_CHANGE_GOAL = 0.3
# After a picture upload the list's bytes are what they were: nearly the
# kept answer's cost.
PICTURE_CHANGE_GOAL = 0.8
# The lists that show whether an account has a picture.
PICTURE_LISTS = ("users", "extension page 100")
# The lists whose every row shows the name that the name format joins.
NAMED_LISTS = ("users", "system users", "userlist", "userlist extensions")
# The rows: (label, path, kind, deflate, fresh), fresh None (kept), ROW_CHANGE or ALL_CHANGE.
ROWS = ([(label, path, kind, False, None) for label, path, kind in REQUESTS] +
        [(label, path, kind, True, None) for label, path, kind in REQUESTS if kind == LIST or label == "session"] +
        [(label, path, kind, deflate, ROW_CHANGE) for label, path, kind in REQUESTS if kind != SMALL
         for deflate in ((False, True) if kind == LIST else (False,))] +
        [(label, path, kind, deflate, ALL_CHANGE) for label, path, kind in REQUESTS if label in NAMED_LISTS
         for deflate in (False, True)] +
        [(label, path, kind, deflate, PICTURE_CHANGE) for label, path, kind in REQUESTS if label in PICTURE_LISTS
         for deflate in (False, True)] +
        [(label, path, kind, False, BESIDE_CHANGES) for label, path, kind in REQUESTS if label in BESIDE_CHANGES_ROWS])


def goal_of(row):
    return {ALL_CHANGE: ALL_CHANGE_GOAL, PICTURE_CHANGE: PICTURE_CHANGE_GOAL}.get(row[4], GOALS[row[2]])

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
{debian_http}    keepalive_requests 1000000000;
    keepalive_timeout 75s;
    open_file_cache max=1000 inactive=60s;
    open_file_cache_valid 60s;
    gzip_static on;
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


def get(port, path, cookie, limit=30.0, headers=None):
    """The body of a 200 answer to a GET (waiting up to `limit` seconds for
    the server); ends the run without one."""
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path),
                                     headers=dict({"Cookie": "session=" + cookie, "Host": "localhost"},
                                                  **(headers or {})))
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


def rest_call(port, method, path, cookie, body):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=json.dumps(body).encode(),
                                     method=method, headers={"Cookie": "session=" + cookie, "Host": "localhost",
                                                             "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as r:
        return r.read()


def start_calvorn(args, work, ports, more_options=()):
    """The server set up by scripts/first-steps.sh on the ports (SIP, HTTP,
    HTTPS) and the administrator's session cookie; the load generator's
    address is on its access list as trusted."""
    wd = os.path.join(work, "calvorn")
    env = dict(os.environ, CALVORN_BUILD_DIR=os.path.abspath(args.build))
    subprocess.run(["taskset", "-c", str(args.server_core),
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "first-steps.sh"),
                    "--sip-port", str(ports[0]), "--http-port", str(ports[1]), "--https-port", str(ports[2])] +
                   list(more_options) + [wd], check=True, env=env, stdout=subprocess.DEVNULL)
    with open(os.path.join(wd, "server.pid")) as f:
        calvorn = Process("calvorn", int(f.read()), ports[1])
    with open(os.path.join(wd, "cookies")) as f:
        cookie = re.search(r"\tsession\t(\S+)", f.read()).group(1)
    if rest_call(ports[1], "POST", "/rest/system/access", cookie,
                 {"ip": "127.0.0.1", "netmask": "32", "type": "true", "comment": "load generator"}) != b"true":
        sys.exit("the load generator's address was not put on the access list")
    print("calvorn  127.0.0.1 (the load generator) is on the access list as trusted", flush=True)
    return calvorn, cookie


def start_nginx(args, work, port, root, default_type, locations=""):
    """nginx serving the files of root on the HTTP port."""
    nd = os.path.join(work, "nginx")
    os.makedirs(nd)
    conf = os.path.join(nd, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(work=nd, http=port, root=root, default_type=default_type, locations=locations,
                                  debian_http=DEBIAN_HTTP))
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


PICTURE_UPLOAD = REQUESTS[9][1] + "&type=image/png"


def upload_picture(port, cookie):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, PICTURE_UPLOAD),
                                     data=picture_png(), method="POST",
                                     headers={"Cookie": "session=" + cookie, "Host": "localhost"})
    with urllib.request.urlopen(request, timeout=10) as r:
        if r.read() != b"true":
            sys.exit("the picture was not stored")


USERLIST = "/rest/domain/pbx.test/userlist"


def nginx_file(path):
    """The file nginx serves for the path: the extension pages by their
    size and the domain list of every kind (whose path is the folder of
    the list of one kind) through rewrites in its configuration, the rest
    by the path alone."""
    base, _, query = path.partition("?")
    if base == EXTENSION_PAGE:
        return base + "-" + re.search(r"size=(\d+)", query).group(1)
    return base + "-all" if base == USERLIST else base


NGINX_LOCATIONS = ("        location = %s {\n            rewrite ^ %s-$arg_size? last;\n        }\n" %
                   (EXTENSION_PAGE, EXTENSION_PAGE) +
                   "        location = %s {\n            rewrite ^ %s-all? last;\n        }\n" % (USERLIST, USERLIST) +
                   "".join("        location = %s {\n            default_type %s;\n        }\n" % typed
                           for typed in ((PICTURE, "image/png"), ("/rest/system/css", "text/css"))))


class Connection:
    """One keep-alive HTTP connection of the fresh client, reading whole
    answers into one buffer."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = bytearray(8 << 20)

    def exchange(self, request):
        """Sends the request; the answer's status line and body."""
        self.sock.sendall(request)
        view = memoryview(self.buffer)
        got, need = 0, None
        while need is None or got < need:
            n = self.sock.recv_into(view[got:])
            if n == 0:
                sys.exit("the server closed the connection")
            got += n
            if need is None:
                end = self.buffer.find(b"\r\n\r\n", 0, got)
                if end >= 0:
                    head = bytes(self.buffer[:end]).decode("latin-1")
                    length = re.search(r"(?im)^content-length:\s*(\d+)", head)
                    need = end + 4 + (int(length.group(1)) if length else 0)
        return bytes(self.buffer[:self.buffer.find(b"\r\n")]), bytes(self.buffer[end + 4:need])

    def close(self):
        self.sock.close()


def name_extensions(port, cookie):
    """A first and a last name for every extension (the last one in its
    "display_name"), which the name format joins on every row."""
    c = Connection(port)
    try:
        for n in range(EXTENSIONS):
            body = json.dumps({"first_name": "Fn%04d" % n, "display_name": "Ln%04d" % n})
            status, _ = c.exchange(("PUT %s HTTP/1.1\r\nHost: localhost\r\nCookie: session=%s\r\n"
                                    "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" %
                                    (CHANGE % (1000 + n), cookie, len(body), body)).encode())
            if b" 200 " not in status:
                sys.exit("naming extension %d was answered %r" % (1000 + n, status))
    finally:
        c.close()


def changed_extension(path):
    """The extension whose first name changes before each fresh GET."""
    page = re.search(r"page=(\d+)&size=(\d+)", path)
    return 1000 + ((int(page.group(1)) - 1) * int(page.group(2)) + 5 if page else 250)


# A fresh row's pairs and changes alone, by blocks of so many.
PROBE_BLOCK = 10

# calvorn's threads that put a change on the disk (core/file.h's writer of
# the serving thread, the later syncs): their time is the change's, not
# the GET's that follows it.
DISK_THREADS = ("file-work", "file-sync")


def idle_cpu_rate(pids, seconds=0.3, disk_threads=DISK_THREADS):
    """What the resumed, unasked server spends on a processor (its timers;
    the disk threads aside), in nanoseconds per nanosecond."""
    a, t0 = thread_cpu_ns(pids), time.perf_counter_ns()
    time.sleep(seconds)
    return cpu_between(a, thread_cpu_ns(pids), ("not", disk_threads)) / max(1, time.perf_counter_ns() - t0)


def change_request(row, n, cookie):
    """The change before the n-th fresh GET of the row."""
    if row[4] == PICTURE_CHANGE:
        png = picture_png()
        return ("POST %s HTTP/1.1\r\nHost: localhost\r\nCookie: session=%s\r\nContent-Type: image/png\r\n"
                "Content-Length: %d\r\n\r\n" % (PICTURE_UPLOAD, cookie, len(png))).encode() + png
    if row[4] == ALL_CHANGE:
        path, body = SYSTEM_SETTINGS, {"nameformat": NAME_FORMATS[n % 2]}
        method = "POST"
    else:
        path, body = CHANGE % changed_extension(row[1]), {"first_name": CHANGED_NAMES[n % 2]}
        method = "PUT"
    text = json.dumps(body)
    return ("%s %s HTTP/1.1\r\nHost: localhost\r\nCookie: session=%s\r\nContent-Type: application/json\r\n"
            "Content-Length: %d\r\n\r\n%s" % (method, path, cookie, len(text), text)).encode()


def percentile_99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * 0.99))]


def measured_batch(connection, requests, pids, tail_ms, idle_rate, disk_threads=DISK_THREADS):
    """The exchanges of the requests on the connection, back to back, as the
    server saw them: each answer (status line, body, microseconds to its
    last byte), the server's CPU in microseconds from just before the first
    send until `tail_ms` after the last answer (less its idle spending over
    as long; the disk threads aside), and the disk threads' CPU."""
    a, t0 = thread_cpu_ns(pids), time.perf_counter_ns()
    answers = []
    for request in requests:
        sent = time.perf_counter_ns()
        status, body = connection.exchange(request)
        answers.append((status, body, (time.perf_counter_ns() - sent) / 1000.0))
    time.sleep(tail_ms / 1000.0)
    b, t1 = thread_cpu_ns(pids), time.perf_counter_ns()
    serving = cpu_between(a, b, ("not", disk_threads))
    return answers, max(0.0, serving - idle_rate * (t1 - t0)) / 1000.0, cpu_between(a, b, disk_threads) / 1000.0


def fresh_probe(server, row, cookie, args):
    """The fresh client's GETs of the row on the server (resumed for them,
    paused after), warm: calvorn's each right after its change, --probes
    such pairs back to back, and as many changes alone, so that a GET costs
    the pairs' CPU less the changes'; nginx's --probes GETs back to back.
    The server's CPU per GET, the GETs' times to the last byte, and
    calvorn's CPU and time to the answer of a change."""
    label, path, kind, deflate, _ = row
    encoding = "Accept-Encoding: %s\r\n" % ("gzip" if server.name == "nginx" else "deflate") if deflate else ""
    request = ("GET %s HTTP/1.1\r\nHost: localhost\r\nCookie: session=%s\r\n%s\r\n" %
               (path, cookie, encoding)).encode()
    server.resume()
    pids = server.pids()
    idle_rate = idle_cpu_rate(pids)
    c = Connection(server.http_port)
    r = {"server": server.name, "idle_rate": idle_rate}
    try:
        if server.name == "nginx":
            answers, cpu, _ = measured_batch(c, [request] * args.probes, pids, args.tail, idle_rate)
        else:
            # Blocks of pairs and of changes alone take turns, so that a
            # machine whose load moves during the row moves both alike.
            answers, alone, cpu, change_cpu, change_disk = [], [], 0.0, 0.0, 0.0
            for start in range(0, args.probes, PROBE_BLOCK):
                changes = [change_request(row, n, cookie) for n in range(start, min(args.probes, start + PROBE_BLOCK))]
                pairs, pairs_cpu, _ = measured_batch(c, [x for change in changes for x in (change, request)], pids,
                                                     args.tail, idle_rate)
                changed, changes_cpu, changes_disk = measured_batch(c, changes, pids, args.tail, idle_rate)
                for status, _, _ in pairs[0::2] + changed:
                    if b" 200 " not in status:
                        sys.exit("the change was answered %r" % status)
                answers += pairs[1::2]
                alone += changed
                cpu += pairs_cpu
                change_cpu += changes_cpu
                change_disk += changes_disk
            # A list that did not change would be measured as kept; after
            # a picture uploaded again its bytes stay.
            bodies = [body for _, body, _ in answers]
            if row[4] == PICTURE_CHANGE:
                if any(a != b for a, b in zip(bodies, bodies[1:])):
                    sys.exit("calvorn's %s changed with the picture uploaded again" % label)
            elif kind == LIST and any(a == b for a, b in zip(bodies, bodies[1:])):
                sys.exit("calvorn's %s did not show every change" % label)
            cpu -= change_cpu
            r.update(change_cpu_us=(change_cpu + change_disk) / args.probes,
                     change_us=statistics.median(t for _, _, t in alone))
    finally:
        c.close()
        server.pause()
    for status, _, _ in answers:
        if b" 200 " not in status:
            sys.exit("%s answered %s with %r" % (server.name, label, status))
    wall = [t for _, _, t in answers]
    r.update(cpu_us=cpu / args.probes, median_us=statistics.median(wall), p99_us=percentile_99(wall))
    return r


def fresh_ratio(calvorn_cpu_us, nginx_cpu_us):
    """The figure of a fresh row: nginx's CPU per GET over calvorn's, so
    that above 1 favours calvorn, as the rates' ratios do."""
    return nginx_cpu_us / calvorn_cpu_us if calvorn_cpu_us else float("nan")


class ChangeLoad:
    """--change-rate changes a second in all (of the first name of
    extension 1250, as the fresh rows' changes), from CHANGE_CLIENTS
    keep-alive connections of their own, each waiting for its answer
    before it sends its next; the changes answered are counted."""

    def __init__(self, port, cookie, rate):
        self.stop = threading.Event()
        self.answered = 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.run, args=(port, cookie, rate / CHANGE_CLIENTS, n), daemon=True)
                        for n in range(CHANGE_CLIENTS)]
        for t in self.threads:
            t.start()

    def run(self, port, cookie, rate, n):
        c = Connection(port)
        row = ("", "", LIST, False, ROW_CHANGE)
        next_at = time.monotonic()
        k = n
        try:
            while not self.stop.is_set():
                status, _ = c.exchange(change_request(row, k, cookie))
                if b" 200 " in status:
                    with self.lock:
                        self.answered += 1
                k += CHANGE_CLIENTS
                next_at += 1.0 / rate
                pause = next_at - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
        finally:
            c.close()

    def end(self):
        self.stop.set()
        for t in self.threads:
            t.join(30)
        return self.answered


def run_wrk(server, row, cookie, args):
    _, path, _, deflate, fresh = row
    headers = ["-H", "Cookie: session=" + cookie, "-H", "Host: localhost"]
    if deflate:
        headers += ["-H", "Accept-Encoding: " + ("gzip" if server.name == "nginx" else "deflate")]
    # calvorn's GETs beside changes; nginx, which stores nothing, serves its
    # GETs alone.
    changes = ChangeLoad(server.http_port, cookie, args.change_rate) if (
        fresh == BESIDE_CHANGES and server.name == "calvorn") else None
    if changes:
        server.resume()
    t0 = time.monotonic()
    try:
        r = wrk_figures(server, "http://127.0.0.1:%d%s" % (server.http_port, path), headers, args)
    finally:
        if changes:
            server.resume()
            r_changes = changes.end()
            server.pause()
    if changes:
        r["changes_per_s"] = r_changes / (time.monotonic() - t0)
        # The GETs' CPU: the run's less the changes' answered beside them,
        # at what as many changes cost alone (their disk threads' too).
        server.resume()
        c = Connection(server.http_port)
        try:
            pids = server.pids()
            requests = [change_request(("", "", LIST, False, ROW_CHANGE), k, cookie) for k in range(args.probes)]
            _, alone, disk = measured_batch(c, requests, pids, args.tail, idle_cpu_rate(pids))
        finally:
            c.close()
            server.pause()
        r["change_cpu_us"] = (alone + disk) / args.probes
        r["cpu_us_per_answer"] = max(0.0, r["cpu_us"] - r_changes * r["change_cpu_us"]) / r["good"]
    return r


def label(row):
    return "%s%s%s" % (row[0], " deflate" if row[3] else "",
                       {None: "", ROW_CHANGE: " fresh", ALL_CHANGE: " fresh all", PICTURE_CHANGE: " fresh picture",
                        BESIDE_CHANGES: " beside changes"}[row[4]])


def show(r):
    if "rps" in r:
        show_run(r, label(r["row"]), 34)
        print("%-8s %-34s cpu %7.1f us per answer" % (r["server"], label(r["row"]), r["cpu_us_per_answer"]),
              flush=True)
        if "changes_per_s" in r:
            print("%-8s %-34s %.0f changes/s answered beside" % (r["server"], label(r["row"]), r["changes_per_s"]))
    else:
        change = (" change: cpu %7.1f us, answered in %7.1f us" % (r["change_cpu_us"], r["change_us"])
                  if "change_cpu_us" in r else "")
        print("%-8s %-34s GET after a change: cpu %7.1f us, last byte %7.1f us (p99 %7.1f)%s" %
              (r["server"], label(r["row"]), r["cpu_us"], r["median_us"], r["p99_us"], change), flush=True)


def summary(results, rows, args):
    print("median of %d rounds (kept: wrk -t%d -c%d -d%ds --latency, by the server's CPU per answer; fresh: %d "
          "GETs a round, each right after its change, by the server's CPU per GET; server core %d, load cores %s):" %
          (args.rounds, args.threads, args.connections, args.seconds, args.probes, args.server_core, args.wrk_cores))
    for row in rows:
        mine = {s: [r for r in results if r["server"] == s and r["row"] == row] for s in ("calvorn", "nginx")}
        if not mine["calvorn"] or not mine["nginx"]:
            continue
        goal = goal_of(row)
        if row[4] in (ROW_CHANGE, ALL_CHANGE, PICTURE_CHANGE):
            cpu = {s: statistics.median(r["cpu_us"] for r in rs) for s, rs in mine.items()}
            wall = {s: statistics.median(r["median_us"] for r in rs) for s, rs in mine.items()}
            each = [fresh_ratio(a["cpu_us"], b["cpu_us"]) for a, b in zip(mine["calvorn"], mine["nginx"])]
            ratio = fresh_ratio(cpu["calvorn"], cpu["nginx"])
            change_cpu = statistics.median(r["change_cpu_us"] for r in mine["calvorn"])
            change = statistics.median(r["change_us"] for r in mine["calvorn"])
            print("  %-34s cpu per GET: calvorn %7.1f us  nginx %7.1f us  nginx / calvorn: %.2f (rounds %.2f-%.2f; "
                  "goal >= %.1f: %s); last byte %7.1f / %7.1f us; the change: cpu %7.1f us, answered in %7.1f us" %
                  (label(row), cpu["calvorn"], cpu["nginx"], ratio, min(each), max(each), goal,
                   "met" if ratio >= goal else "NOT met", wall["calvorn"], wall["nginx"], change_cpu, change),
                  flush=True)
            continue
        rps = {s: statistics.median(r["rps"] for r in rs) for s, rs in mine.items()}
        p99 = {s: statistics.median(r["p99_ms"] for r in rs) for s, rs in mine.items()}
        errors = {s: sum(r["errors"] for r in rs) for s, rs in mine.items()}
        # By what an answer cost the server: with one wrk core the load
        # generator, not the server, may set the rate (beside changes, the
        # changes' own CPU taken off calvorn's).
        cpu = {s: statistics.median(r["cpu_us_per_answer"] for r in rs) for s, rs in mine.items()}
        each = [fresh_ratio(a["cpu_us_per_answer"], b["cpu_us_per_answer"])
                for a, b in zip(mine["calvorn"], mine["nginx"])]
        ratio = fresh_ratio(cpu["calvorn"], cpu["nginx"])
        by = "cpu per answer %.1f / %.1f us, nginx / calvorn" % (cpu["calvorn"], cpu["nginx"])
        met = ratio >= goal and (row[2] != SMALL or p99["calvorn"] <= 2 * p99["nginx"])
        print("  %-34s calvorn %8.0f/s p99 %6.2f ms errors %d  nginx %8.0f/s p99 %6.2f ms errors %d  "
              "%s: %.2f (rounds %.2f-%.2f; goal >= %.1f%s: %s)" %
              (label(row), rps["calvorn"], p99["calvorn"], errors["calvorn"], rps["nginx"], p99["nginx"],
               errors["nginx"], by, ratio, min(each), max(each), goal, ", p99 within 2x" if row[2] == SMALL else "",
               "met" if met else "NOT met"), flush=True)
        if row[4] == BESIDE_CHANGES:
            print("  %-34s calvorn's core %.0f %% busy (nginx's %.0f %%) with %.0f changes/s answered beside the GETs" %
                  (label(row), statistics.median(r["cpu_share"] for r in mine["calvorn"]),
                   statistics.median(r["cpu_share"] for r in mine["nginx"]),
                   statistics.median(r["changes_per_s"] for r in mine["calvorn"])), flush=True)


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=5)
    add_wrk_arguments(ap, connections=64)
    ap.add_argument("--probes", type=int, default=200, help="fresh GETs of each row a round, back to back")
    ap.add_argument("--tail", type=float, default=2.0,
                    help="milliseconds after a fresh batch's last answer that still count to its CPU")
    ap.add_argument("--only", default="", help="rows by label, e.g. users,users deflate,users fresh (default: all)")
    ap.add_argument("--modes", default="kept,fresh,changing", help="kept, fresh, changing: a list of them")
    ap.add_argument("--change-rate", type=float, default=400.0, help="changes a second beside the GETs of 'changing'")
    args = ap.parse_args()
    modes = args.modes.split(",")
    rows = [row for row in ROWS if (not args.only or label(row) in args.only.split(",")) and
            {None: "kept", ROW_CHANGE: "fresh", ALL_CHANGE: "fresh", PICTURE_CHANGE: "fresh",
             BESIDE_CHANGES: "changing"}[row[4]] in modes]
    if not rows:
        sys.exit("--only and --modes name no row")
    require_tools(("wrk", "nginx", "taskset", "curl"))
    work = tempfile.mkdtemp(prefix="rest-get-")
    os.chmod(work, 0o755)
    print_run_head()
    cores = set()
    for part in args.wrk_cores.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    os.sched_setaffinity(0, cores)
    servers = []
    try:
        ports = [free_port(socket.SOCK_STREAM) for _ in range(4)]
        names = " ".join(str(1000 + n) for n in range(EXTENSIONS))
        calvorn, cookie = start_calvorn(args, work, ports, ("--extensions", names))
        servers.append(calvorn)
        name_extensions(calvorn.http_port, cookie)
        upload_picture(calvorn.http_port, cookie)
        root = os.path.join(work, "nginx-root")
        for name, path, _ in REQUESTS:
            body = get(calvorn.http_port, path, cookie)
            deflated = get(calvorn.http_port, path, cookie, headers={"Accept-Encoding": "deflate"})
            file = root + nginx_file(path)
            os.makedirs(os.path.dirname(file), exist_ok=True)
            with open(file, "wb") as f:
                f.write(body)
            with open(file + ".gz", "wb") as f:
                f.write(gzip.compress(body, 9, mtime=0))
            print("calvorn  %-24s %7d bytes, deflated %7d (nginx's gzip -9 copy %7d)" %
                  (name, len(body), len(deflated), os.path.getsize(file + ".gz")), flush=True)
        nginx = start_nginx(args, work, ports[3], root, "application/json", NGINX_LOCATIONS)
        servers.append(nginx)
        for _, path, _ in REQUESTS:
            if get(nginx.http_port, path, cookie) != open(root + nginx_file(path), "rb").read():
                sys.exit("nginx does not serve %s" % path)
        for s in servers:
            s.pause()
        results = []
        for n in range(args.rounds):
            for i, row in enumerate(rows):
                for s in servers if (n + i) % 2 == 0 else list(reversed(servers)):
                    r = (fresh_probe(s, row, cookie, args) if row[4] in (ROW_CHANGE, ALL_CHANGE, PICTURE_CHANGE)
                         else run_wrk(s, row, cookie, args))
                    r["row"] = row
                    show(r)
                    results.append(r)
        summary(results, rows, args)
    finally:
        for s in servers:
            s.stop()
        print("load average after: %s" % load_average(), flush=True)
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
