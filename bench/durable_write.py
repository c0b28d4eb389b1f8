#!/usr/bin/env python3
"""Durable writes of one row: calvorn's REST PUT of an extension's first
name against Debian's slapd modifying the same attribute (mdb, as shipped:
every commit synced) and sqlite committing an UPDATE of one row in WAL
mode with synchronous=FULL (embedded, the peer that pays no protocol).
Each answer comes once the change is on the disk, so what a write costs
is mostly what the server syncs.

calvorn is set up by scripts/first-steps.sh in a new working directory
(the domain "pbx.test" with 1 000 extensions; the administrator's session
is the cookie of every request), as bench/rest_get.py sets it up.  slapd
holds 1 000 inetOrgPerson entries "uid=eN,dc=pbx.test" in an mdb database
of its own directory and is sent the rootdn's bind and then modify
requests replacing "givenName".  sqlite holds a table of 1 000 rows
(id, first_name) in a database of its own directory; its writer is a
process of this script pinned to the server core, one connection per
client thread.

One client and eight: each client writes its own row (extension 1000 + n,
entry eN, row n), alternating between two names of one length, on a
keep-alive connection of its own, sending its next write once the last
one is answered, for --seconds.  Each batch gives the answers per second,
the median and 99th percentile of the time to the answer, and the
server's CPU per answer (every thread of its processes, the scheduler's
count, /proc/PID/task/TID/schedstat; for sqlite the writer process's
user and system time, Python's own work included).  fsyncs per answer come from a batch of
their own (--sync-seconds) under strace -f -c -e trace=fsync,fdatasync,
sync_file_range,msync, which slows the server, so that batch times
nothing.

Pinning: every server runs on --server-core and the clients on
--client-cores; the servers not measured wait stopped (SIGSTOP), so that
they never share the core; the servers' batches alternate within each
round and their order turns from round to round.  The summary gives the
medians with the rounds' range, and calvorn's figures as multiples of
slapd's and sqlite's (time and CPU: calvorn's over the peer's; rate:
calvorn's over the peer's).  The goals: a one-client write's time and CPU
at most 1.5x slapd's, eight clients' rate at least slapd's, fsyncs per
answer at most 2 with one client and fewer with eight.

    python3 bench/durable_write.py [--build DIR] [--seconds S]
        [--sync-seconds S] [--rounds N] [--server-core N]
        [--client-cores A,B] [--clients 1,8] [--keep]

Not run by the tests: it needs slapd, ldap-utils and strace
(scripts/install-deps.sh --bench), the release build (target calvorn)
and two idle cores; the load average is printed before and after.
"""
import argparse
import json
import os
import resource
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from ldap_search import message, operation_tag, slapd_conf, tlv, whole_message
from rest_get import Connection, Process, start_calvorn
from server_process import (add_run_arguments, cpu_between, free_port, leave_work, print_run_head, require_tools,
                            stop_servers, thread_cpu_ns)

ROWS = 1000
NAMES = ("Ann", "Bob")
CHANGE = "/rest/domain/pbx.test/user_settings/%d"
SUFFIX = "dc=pbx.test"
ROOT_DN = "cn=admin," + SUFFIX
SYNC_CALLS = "fsync,fdatasync,sync_file_range,msync"


class Calvorn(Process):
    def __init__(self, args, work):
        ports = [free_port(socket.SOCK_DGRAM), free_port(socket.SOCK_STREAM), free_port(socket.SOCK_STREAM)]
        process, self.cookie = start_calvorn(args, work, ports,
                                             ("--extensions", " ".join(str(1000 + n) for n in range(ROWS))))
        super().__init__("calvorn", process.pid, ports[1])
        self.port = ports[1]

    def client(self, n):
        c = Connection(self.port)
        path = CHANGE % (1000 + n)

        def write(k):
            body = json.dumps({"first_name": NAMES[k % 2]})
            status, _ = c.exchange(("PUT %s HTTP/1.1\r\nHost: localhost\r\nCookie: session=%s\r\n"
                                    "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" %
                                    (path, self.cookie, len(body), body)).encode())
            if b" 200 " not in status:
                raise RuntimeError("calvorn answered %r" % status)
        return write, c.close


def ldap_modify(n, name):
    change = tlv(0x30, tlv(0x0A, b"\x02") + tlv(0x30, tlv(0x04, b"givenName") + tlv(0x31, tlv(0x04, name.encode()))))
    return message(2, tlv(0x66, tlv(0x04, ("uid=e%d,%s" % (n, SUFFIX)).encode()) + tlv(0x30, change)))


class Slapd(Process):
    def __init__(self, args, work):
        port = free_port(socket.SOCK_STREAM)
        d = os.path.join(work, "slapd")
        os.makedirs(os.path.join(d, "db"))
        conf = os.path.join(d, "slapd.conf")
        with open(conf, "w") as f:
            f.write(slapd_conf(d, SUFFIX))
        ldif = os.path.join(d, "data.ldif")
        with open(ldif, "w") as f:
            f.write("dn: %s\nobjectClass: dcObject\nobjectClass: organization\ndc: pbx.test\no: PBX\n\n" % SUFFIX)
            for n in range(ROWS):
                f.write("dn: uid=e%d,%s\nobjectClass: inetOrgPerson\nuid: e%d\ncn: Fn%04d Ln%04d\nsn: Ln%04d\n"
                        "givenName: Fn%04d\n\n" % (n, SUFFIX, n, n, n, n, n))
        subprocess.run(["slapadd", "-q", "-f", conf, "-l", ldif], check=True, stdout=subprocess.DEVNULL)
        out = open(os.path.join(work, "slapd.out"), "w")
        proc = subprocess.Popen(["taskset", "-c", str(args.server_core), "/usr/sbin/slapd", "-d", "0", "-f", conf,
                                 "-h", "ldap://127.0.0.1:%d/" % port], stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        super().__init__("slapd", proc.pid, port)
        self.port = port
        end = time.monotonic() + 60
        while True:
            try:
                self.connect().close()
                break
            except OSError:
                if time.monotonic() > end:
                    sys.exit("slapd did not answer; see %s" % work)
                time.sleep(0.3)

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.sendall(message(1, tlv(0x60, tlv(0x02, b"\x03") + tlv(0x04, ROOT_DN.encode()) + tlv(0x80, b"admin"))))
        if self.answer(s, 0x61) != 0:
            raise RuntimeError("slapd refused the bind")
        return s

    @staticmethod
    def answer(s, tag):
        buffer = whole_message(s)
        if operation_tag(buffer, 0) != tag:
            raise RuntimeError("slapd answered %s" % buffer.hex())
        return 0 if b"\x0a\x01\x00" in buffer else 1

    def client(self, n):
        s = self.connect()
        requests = [ldap_modify(n, name) for name in NAMES]

        def write(k):
            s.sendall(requests[k % 2])
            if self.answer(s, 0x67) != 0:
                raise RuntimeError("slapd refused the modify")
        return write, s.close


class Sqlite(Process):
    """The writer process: this script with --sqlite-writer, pinned to the
    server core, running each batch it is sent on stdin and answering its
    figures on stdout."""

    def __init__(self, args, work):
        self.db = os.path.join(work, "sqlite", "rows.db")
        os.makedirs(os.path.dirname(self.db))
        with sqlite3.connect(self.db) as c:
            c.execute("PRAGMA journal_mode=WAL")
            c.execute("CREATE TABLE rows (id INTEGER PRIMARY KEY, first_name TEXT)")
            c.executemany("INSERT INTO rows VALUES (?, ?)", [(n, "Fn%04d" % n) for n in range(ROWS)])
        self.proc = subprocess.Popen(["taskset", "-c", str(args.server_core), sys.executable, os.path.abspath(__file__),
                                      "--sqlite-writer", self.db], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, start_new_session=True)
        super().__init__("sqlite", self.proc.pid, None)

    def batch(self, clients, seconds):
        self.proc.stdin.write("%d %f\n" % (clients, seconds))
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())


def sqlite_writer(db):
    """The writer's loop: for each "CLIENTS SECONDS" line, that many
    threads each updating its own row, one commit each."""
    for line in sys.stdin:
        clients, seconds = int(line.split()[0]), float(line.split()[1])
        # The process's own count: its writer threads end before the batch's.
        before = resource.getrusage(resource.RUSAGE_SELF)
        times = [[] for _ in range(clients)]
        start = threading.Barrier(clients)

        def run(n):
            c = sqlite3.connect(db, isolation_level=None, timeout=30, check_same_thread=False)
            c.execute("PRAGMA synchronous=FULL")
            start.wait()
            end = time.monotonic() + seconds
            k = 0
            while time.monotonic() < end:
                t0 = time.perf_counter_ns()
                c.execute("BEGIN IMMEDIATE")
                c.execute("UPDATE rows SET first_name = ? WHERE id = ?", (NAMES[k % 2], n))
                c.execute("COMMIT")
                times[n].append((time.perf_counter_ns() - t0) / 1000.0)
                k += 1
            c.close()
        threads = [threading.Thread(target=run, args=(n,)) for n in range(clients)]
        t0 = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        wall = time.monotonic() - t0
        after = resource.getrusage(resource.RUSAGE_SELF)
        cpu = int((after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1e9)
        all_times = sorted(t for ts in times for t in ts)
        print(json.dumps({"answers": len(all_times), "wall": wall, "cpu_ns": cpu, "times": all_times}), flush=True)


def client_batch(server, clients, seconds, cores):
    """`clients` threads of this process (pinned to the client cores), each
    writing its own row for `seconds`; the answers, the wall time, the
    server's CPU in nanoseconds and the times to the answer (µs)."""
    os.sched_setaffinity(0, cores)
    writers = [server.client(n) for n in range(clients)]
    times = [[] for _ in range(clients)]
    errors = []
    start = threading.Barrier(clients + 1)

    def run(n):
        write, _ = writers[n]
        start.wait()
        end = time.monotonic() + seconds
        k = 0
        try:
            while time.monotonic() < end:
                t0 = time.perf_counter_ns()
                write(k)
                times[n].append((time.perf_counter_ns() - t0) / 1000.0)
                k += 1
        except (OSError, RuntimeError) as e:
            errors.append(str(e))
    threads = [threading.Thread(target=run, args=(n,)) for n in range(clients)]
    for t in threads:
        t.start()
    pids = server.pids()
    before = thread_cpu_ns(pids)
    t0 = time.monotonic()
    start.wait()
    for t in threads:
        t.join()
    wall = time.monotonic() - t0
    cpu = cpu_between(before, thread_cpu_ns(pids))
    for _, close in writers:
        close()
    if errors:
        sys.exit("%s: %s" % (server.name, errors[0]))
    all_times = sorted(t for ts in times for t in ts)
    return {"answers": len(all_times), "wall": wall, "cpu_ns": cpu, "times": all_times}


def measured(server, clients, seconds, cores):
    server.resume()
    try:
        if isinstance(server, Sqlite):
            return server.batch(clients, seconds)
        return client_batch(server, clients, seconds, cores)
    finally:
        server.pause()


def syncs_per_answer(server, clients, seconds, cores, work):
    """The sync calls per answer of a batch under strace (which slows it)."""
    out = os.path.join(work, "strace-%s-%d.txt" % (server.name, clients))
    server.resume()
    tracer = subprocess.Popen(["strace", "-f", "-c", "-e", "trace=" + SYNC_CALLS, "-o", out] +
                              [x for pid in server.pids() for x in ("-p", str(pid))],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # strace attaches to every thread
    try:
        if isinstance(server, Sqlite):
            figures = server.batch(clients, seconds)
        else:
            figures = client_batch(server, clients, seconds, cores)
    finally:
        tracer.send_signal(signal.SIGINT)
        tracer.wait(30)
        server.pause()
    calls = 0
    with open(out) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[-1] in SYNC_CALLS.split(","):
                calls += int(fields[3])
    return calls / max(1, figures["answers"])


def percentile(values, p):
    return values[min(len(values) - 1, int(len(values) * p))]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--sqlite-writer":
        return sqlite_writer(sys.argv[2])
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=2)
    ap.add_argument("--seconds", type=float, default=5)
    ap.add_argument("--sync-seconds", type=float, default=2)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--client-cores", default="3,4")
    ap.add_argument("--clients", default="1,8")
    args = ap.parse_args()
    require_tools(["slapadd", "ldapmodify", "strace", "taskset"])
    if not os.path.exists("/usr/sbin/slapd"):
        sys.exit("slapd is missing: scripts/install-deps.sh --bench installs the peers")
    cores = {int(c) for c in args.client_cores.split(",")}
    work = tempfile.mkdtemp(prefix="durable-write-")
    print_run_head()
    print("servers on core %d, clients on %s; %d rows each; the disk of %s" %
          (args.server_core, args.client_cores, ROWS, work), flush=True)
    servers = []
    try:
        servers = [Calvorn(args, work), Slapd(args, work), Sqlite(args, work)]
        for s in servers:
            s.pause()
        counts = [int(n) for n in args.clients.split(",")]
        figures = {(s.name, n): [] for s in servers for n in counts}
        for r in range(args.rounds):
            for n in counts:
                for s in servers if r % 2 == 0 else list(reversed(servers)):
                    f = measured(s, n, args.seconds, cores)
                    times = f["times"]
                    row = (f["answers"] / f["wall"], statistics.median(times), percentile(times, 0.99),
                           f["cpu_ns"] / 1000.0 / max(1, f["answers"]))
                    figures[(s.name, n)].append(row)
                    print("round %d  %-7s %d client%s  %7.0f answers/s  time %7.1f µs (p99 %7.1f)  CPU %6.1f µs/answer"
                          % ((r + 1, s.name, n, "" if n == 1 else "s") + row), flush=True)
        syncs = {}
        for n in counts:
            for s in servers:
                syncs[(s.name, n)] = syncs_per_answer(s, n, args.sync_seconds, cores, work)
                print("syncs   %-7s %d client%s  %.2f sync calls/answer (under strace)" %
                      (s.name, n, "" if n == 1 else "s", syncs[(s.name, n)]), flush=True)

        def med(name, n, i):
            return statistics.median(f[i] for f in figures[(name, n)])
        print("\nmedians (range of the rounds):")
        for n in counts:
            for s in servers:
                rows = figures[(s.name, n)]
                print("  %-7s %d client%s  %7.0f/s  time %7.1f µs [%.1f-%.1f]  p99 %7.1f  CPU %6.1f µs [%.1f-%.1f]  "
                      "syncs %.2f/answer" % (s.name, n, "" if n == 1 else "s", med(s.name, n, 0), med(s.name, n, 1),
                                             min(f[1] for f in rows), max(f[1] for f in rows), med(s.name, n, 2),
                                             med(s.name, n, 3), min(f[3] for f in rows), max(f[3] for f in rows),
                                             syncs[(s.name, n)]))
            for peer in ("slapd", "sqlite"):
                print("  calvorn against %-6s %d client%s: time %.2fx, CPU %.2fx, rate %.2fx" %
                      (peer, n, "" if n == 1 else "s", med("calvorn", n, 1) / med(peer, n, 1),
                       med("calvorn", n, 3) / med(peer, n, 3), med("calvorn", n, 0) / med(peer, n, 0)))
        one, many = counts[0], counts[-1]
        print("goals: one client's time %.2fx slapd's (<= 1.5), CPU %.2fx (<= 1.5); %d clients' rate %.2fx slapd's "
              "(>= 1.0); syncs per answer %.2f with one client (<= 2), %.2f with %d" %
              (med("calvorn", one, 1) / med("slapd", one, 1), med("calvorn", one, 3) / med("slapd", one, 3), many,
               med("calvorn", many, 0) / med("slapd", many, 0), syncs[("calvorn", one)], syncs[("calvorn", many)],
               many), flush=True)
    finally:
        stop_servers(servers)
        leave_work(work, args.keep)


if __name__ == "__main__":
    main()
