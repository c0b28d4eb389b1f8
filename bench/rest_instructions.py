#!/usr/bin/env python3
"""The instructions that calvorn spends on REST GETs, counted by callgrind:
a figure that a loaded machine does not move, for comparing two builds of
calvorn with each other (the times against nginx are rest_get.py's).

The working directory is rest_get.py's (scripts/first-steps.sh with 1 000
extensions, each named, and a picture), made once in --work and reused by
every later run, so that two builds count the same tables.  The server
then runs under `valgrind --tool=callgrind` (all its threads, every lock
live, as the service runs; callgrind runs the threads one at a time) on
--core, and for each row: two GETs to warm it (each after its change),
then --probes times the change (when the row has one), the counters
zeroed, the GET, and a dump once its answer came; the figure is the
median of the dumps' totals (a timer of the server's that falls into one
window makes that one larger), every thread's instructions from just before
the GET until its answer (an idle server spends under 2 000 in as long).
The dumps stay in WORK/callgrind/ for callgrind_annotate.

Rows: "users", "users deflate", "users all" (the GET after a change every
row reads), "users picture" (after the picture uploaded again, which
changes nothing the list shows; and "deflate"), "system users all",
"userlist all", "userlist extensions" and "... all", "extension page
100" (and "deflate"), "registrations count", "extensions-full count",
"users kept", "session", "translation", "css".

    python3 bench/rest_instructions.py [--build DIR] [--work DIR]
        [--rows ROW,ROW] [--probes N] [--core N]

Not run by the tests: it needs valgrind, curl and the release build; a
run of every row takes some minutes.
"""
import argparse
import glob
import hashlib
import os
import re
import signal
import socket
import statistics
import subprocess
import sys

import rest_get
from server_process import free_port, require_tools

# label: (path, deflate, change before each GET: None, "row", "all" or
# "picture")
ROWS = {
    "users": ("/rest/domain/pbx.test/users", False, "row"),
    "users deflate": ("/rest/domain/pbx.test/users", True, "row"),
    "users all": ("/rest/domain/pbx.test/users", False, "all"),
    "users deflate all": ("/rest/domain/pbx.test/users", True, "all"),
    "users picture": ("/rest/domain/pbx.test/users", False, "picture"),
    "users deflate picture": ("/rest/domain/pbx.test/users", True, "picture"),
    "system users all": ("/rest/system/users", False, "all"),
    "userlist all": ("/rest/domain/pbx.test/userlist", False, "all"),
    "userlist extensions": ("/rest/domain/pbx.test/userlist/extensions", False, "row"),
    "userlist extensions all": ("/rest/domain/pbx.test/userlist/extensions", False, "all"),
    "extension page 100": (rest_get.EXTENSION_PAGE + "?page=3&size=100", False, "row"),
    "extension page 100 deflate": (rest_get.EXTENSION_PAGE + "?page=3&size=100", True, "row"),
    "registrations count": ("/rest/domain/pbx.test/status/registrations", False, "row"),
    "extensions-full count": ("/rest/domain/pbx.test/status/extensions-full", False, "row"),
    "users kept": ("/rest/domain/pbx.test/users", False, None),
    "session": ("/rest/system/session", False, None),
    "translation": ("/rest/system/translation/de/index.htm,g", False, None),
    "css": ("/rest/system/css", False, None),
}


def prepare(args, work):
    """rest_get.py's server in WORK/calvorn, its ports in WORK/ports."""
    ports = [free_port(socket.SOCK_STREAM) for _ in range(3)]
    names = " ".join(str(1000 + n) for n in range(rest_get.EXTENSIONS))
    calvorn, cookie = rest_get.start_calvorn(args, work, ports, ("--extensions", names))
    try:
        rest_get.name_extensions(calvorn.http_port, cookie)
        rest_get.upload_picture(calvorn.http_port, cookie)
    finally:
        calvorn.stop()
    with open(os.path.join(work, "ports"), "w") as f:
        f.write(" ".join(map(str, ports)))


def sign_in(wd, https_port):
    """A new session of the administrator (the one of the set-up ended
    with its server), over HTTPS as scripts/first-steps.sh signs in."""
    with open(os.path.join(wd, "admin_password.txt")) as f:
        name, password = f.read().strip().split(":", 1)
    proof = hashlib.md5(password.encode()).hexdigest()
    out = subprocess.run(["curl", "-s", "--max-time", "300", "--cacert", os.path.join(wd, "root_ca.pem"),
                          "--resolve", "localhost:%d:127.0.0.1" % https_port, "-c", "-",
                          "-H", "Content-Type: application/json",
                          "-d", '{"name":"auth","value":"%s %s"}' % (name, proof),
                          "https://localhost:%d/rest/system/session" % https_port],
                         capture_output=True, text=True, check=True).stdout
    found = re.search(r"\tsession\t(\S+)", out)
    if not found:
        sys.exit("the administrator could not sign in")
    return found.group(1)


def dump_totals(folder):
    """The totals of the dumps in the folder, by the row named in each."""
    totals = {}
    for path in glob.glob(os.path.join(folder, "callgrind.out*")):
        with open(path) as f:
            text = f.read()
        row = re.search(r"^desc: Trigger: dump (\S+)", text, re.M)
        total = re.search(r"^totals: (\d+)", text, re.M) or re.search(r"^summary: (\d+)", text, re.M)
        if row and total:
            totals.setdefault(row.group(1), []).append(int(total.group(1)))
    return totals


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "rest-instructions"))
    ap.add_argument("--rows", default=",".join(ROWS), help="rows by label, comma-separated")
    ap.add_argument("--probes", type=int, default=5, help="counted GETs of each row")
    ap.add_argument("--core", type=int, default=5)
    args = ap.parse_args()
    args.server_core = args.core
    require_tools(("valgrind", "callgrind_control", "curl", "taskset"))
    rows = args.rows.split(",")
    unknown = [r for r in rows if r not in ROWS]
    if unknown:
        sys.exit("unknown rows: %s" % ", ".join(unknown))
    work = os.path.abspath(args.work)
    wd = os.path.join(work, "calvorn")
    if not os.path.exists(os.path.join(work, "ports")):
        os.makedirs(work, exist_ok=True)
        prepare(args, work)
    with open(os.path.join(work, "ports")) as f:
        ports = [int(p) for p in f.read().split()]
    dumps = os.path.join(work, "callgrind")
    os.makedirs(dumps, exist_ok=True)
    for old in glob.glob(os.path.join(dumps, "callgrind.out*")):
        os.remove(old)
    server = ["taskset", "-c", str(args.core), "valgrind", "--tool=callgrind", "--dump-instr=no",
              "--compress-strings=no", "--compress-pos=no",
              "--callgrind-out-file=" + os.path.join(dumps, "callgrind.out"),
              os.path.join(os.path.abspath(args.build), "app", "calvorn"), "--no-daemon", "--dir", wd,
              "--http-port", str(ports[1]), "--https-port", str(ports[2])]
    with open(os.path.join(work, "server.log"), "w") as log:
        proc = subprocess.Popen(server, stdout=log, stderr=subprocess.STDOUT, start_new_session=True, cwd=wd)
    sizes = {}
    try:
        rest_get.get(ports[1], "/rest/system/session", "", limit=600)
        cookie = sign_in(wd, ports[2])

        def control(option):
            subprocess.run(["callgrind_control", option, str(proc.pid)], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        c = rest_get.Connection(ports[1])
        for label in rows:
            path, deflate, change = ROWS[label]
            encoding = "Accept-Encoding: deflate\r\n" if deflate else ""
            request = ("GET %s HTTP/1.1\r\nHost: localhost\r\nCookie: session=%s\r\n%s\r\n" %
                       (path, cookie, encoding)).encode()
            kind = {"all": rest_get.ALL_CHANGE, "picture": rest_get.PICTURE_CHANGE}.get(change, rest_get.ROW_CHANGE)
            change_row = ("", path, rest_get.LIST, False, kind)
            for n in range(2 + args.probes):
                if change:
                    status, _ = c.exchange(rest_get.change_request(change_row, n, cookie))
                    if b" 200 " not in status:
                        sys.exit("the change before %s was answered %r" % (label, status))
                if n >= 2:
                    control("--zero")
                status, body = c.exchange(request)
                if b" 200 " not in status:
                    sys.exit("%s was answered %r" % (label, status))
                if n >= 2:
                    control("--dump=" + label.replace(" ", "_"))
                sizes[label] = len(body)
        c.close()
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(120)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    totals = dump_totals(dumps)
    print("instructions per GET, every thread, median of %d (build %s):" % (args.probes, args.build))
    for label in rows:
        counts = totals.get(label.replace(" ", "_"), [])
        print("  %-28s %11.0f  (min %d; answer %d bytes)" %
              (label, statistics.median(counts) if counts else float("nan"), min(counts) if counts else -1,
               sizes.get(label, 0)), flush=True)


if __name__ == "__main__":
    main()
