#!/usr/bin/env python3
"""Keep-alive GETs per second of an agent group's call records, calvorn
against Debian's nginx returning the same answer bytes from files, with wrk
as the load (wrk -t2 -c16 -d15s --latency by default).

calvorn's working directory is made by calvorn_bench_acd_records: agent
group 500 of "pbx.test" with agent 40 and 100 000 records of its calls
("cdri", each with its "cdr" row; 1 % of the calls hidden), spread over 30
days.  The system administrator's session serves the group's list, 40's
own session 40's list.  Three requests are measured:

- GET /rest/acd/500@pbx.test/cdr?page=1&size=30: the newest page;
- GET /rest/acd/500@pbx.test/cdr?page=100&size=30: a page far back;
- GET /rest/user/40@pbx.test/acdcdr?acd=500&page=1: 40's first page (50).

nginx (rest_get.py's configuration) serves each answer calvorn gave before
the first round as a file of its own.  Pinning, pausing and the rounds are
those of rest_get.py: both servers on --server-core, the one not measured
stopped, the order alternating; wrk on --wrk-cores.

    python3 bench/acd_records.py [--build DIR] [--records N] [--seconds S]
        [--threads N] [--connections N] [--rounds N] [--server-core N]
        [--wrk-cores A,B] [--keep]

Not run by the tests: it needs wrk and nginx (scripts/install-deps.sh
--bench), the release targets calvorn and calvorn_bench_acd_records, and
three idle cores; the load average is printed before and after.  The
records take about 0.8 GB of disk while it runs.
"""
import argparse
import hashlib
import http.client
import json
import os
import secrets
import socket
import ssl
import subprocess
import sys
import tempfile
import time

from http_static import WebServer, add_wrk_arguments, alternating_runs, show_medians, show_run, wrk_figures
from rest_get import get, start_nginx
from server_process import add_run_arguments, free_port, leave_work, print_run_head, require_tools, stop_servers

# Each row's path and whose session asks.
ROWS = {
    "cdr newest": ("/rest/acd/500@pbx.test/cdr?page=1&size=30", "admin"),
    "cdr page 100": ("/rest/acd/500@pbx.test/cdr?page=100&size=30", "admin"),
    "acdcdr of 40": ("/rest/user/40@pbx.test/acdcdr?acd=500&page=1", "agent"),
}


class Calvorn(WebServer):
    name = "calvorn"

    def start(self, build, records, password):
        self.dir = os.path.join(self.work, "calvorn")
        subprocess.run([os.path.join(build, "bench", "calvorn_bench_acd_records"), self.dir, str(self.http_port),
                        str(self.https_port), str(1 << self.core), str(records), password], check=True)
        self.run_calvorn(build, self.dir)

    def log_in(self, name, password, limit=300.0):
        """The session cookie of the name, logged in over HTTPS (the server
        verified with its "root_ca.pem") once the server answers."""
        value = json.dumps({"name": "auth", "value": "%s %s" % (name, hashlib.md5(password.encode()).hexdigest())})
        end = time.monotonic() + limit
        while time.monotonic() < end:
            try:
                context = ssl.create_default_context(cafile=os.path.join(self.dir, "root_ca.pem"))
                connection = http.client.HTTPSConnection("localhost", self.https_port, context=context, timeout=10)
                connection.request("POST", "/rest/system/session", value, {"Content-Type": "application/json"})
                answer = connection.getresponse()
                cookie = (answer.getheader("Set-Cookie") or "").split(";")[0]
                if answer.status == 200 and cookie.startswith("session="):
                    return cookie[len("session="):]
                sys.exit("%s was not logged in: %d %s" % (name, answer.status, answer.read()[:200]))
            except (OSError, ssl.SSLError):
                time.sleep(0.5)
        sys.exit("calvorn did not answer on HTTPS port %d; see %s" % (self.https_port, self.work))


def file_of(label):
    return "/" + label.replace(" ", "-") + ".json"


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=5)
    add_wrk_arguments(ap, connections=16)
    ap.add_argument("--records", type=int, default=100000)
    args = ap.parse_args()
    require_tools(("wrk", "nginx", "taskset"))
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="acd-records-")
    os.chmod(work, 0o755)
    print_run_head()
    calvorn = Calvorn(work, args.server_core)
    servers = [calvorn]
    try:
        password = secrets.token_urlsafe(12)
        t0 = time.monotonic()
        calvorn.start(build, args.records, password)
        cookies = {"admin": calvorn.log_in("bench", password), "agent": calvorn.log_in("40@pbx.test", password)}
        print("calvorn  %d records, answering after %.0f s" % (args.records, time.monotonic() - t0), flush=True)
        root = os.path.join(work, "nginx-root")
        os.makedirs(root)
        for label, (path, who) in ROWS.items():
            body = get(calvorn.http_port, path, cookies[who], limit=120.0)
            with open(root + file_of(label), "wb") as f:
                f.write(body)
            print("calvorn  %s: %d bytes, %d records" % (path, len(body), body.count(b'"from":')), flush=True)
        nginx = start_nginx(args, work, free_port(socket.SOCK_STREAM), root, "application/json")
        servers.append(nginx)
        for label in ROWS:
            if get(nginx.http_port, file_of(label), "") != open(root + file_of(label), "rb").read():
                sys.exit("nginx does not serve %s" % file_of(label))
        for s in servers:
            s.pause()

        def run(server, label):
            path, who = ROWS[label]
            url = "http://127.0.0.1:%d%s" % (server.http_port, path if server is calvorn else file_of(label))
            return wrk_figures(server, url, ["-H", "Cookie: session=" + cookies[who], "-H", "Host: localhost"], args)

        results = alternating_runs(servers, list(ROWS), args, run, lambda r: show_run(r, r["row"], 14))
        show_medians(results, servers, list(ROWS), args, lambda label: label)
    finally:
        stop_servers(servers)
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
