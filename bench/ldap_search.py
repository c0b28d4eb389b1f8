#!/usr/bin/env python3
"""LDAP searches per second of a directory's search, calvorn against
Debian's slapd: how big a directory one server answers.

Both hold the same entries: for each of 1,000 (then 10,000) rows a first
name, a last name and a number ("Anna Berg3", "+4930100017"); one first
name in forty is "Anna".  slapd keeps them as inetOrgPerson entries
"uid=eN,dc=sales.test" (cn "FIRST LAST", sn, givenName, telephoneNumber)
in an mdb database of its own directory, with an equality and substring
index on cn.  calvorn keeps them as the domain "sales.test"'s address book
beside 100 extensions (calvorn_bench_directory), so its search walks every
row of the domain where slapd uses its index.

Both get the same pre-encoded bind ("cn=100,dc=sales.test", which binds
extension 100 at calvorn and a person entry at slapd) and the same search
((cn=Ann*) under "dc=sales.test", subtree, attributes cn and
telephoneNumber) on 16 persistent connections, each sending its next
search once the last one is done.  The connections are shared by four
client processes on --client-cores; both servers are pinned to the one
--server-core, and the one not measured waits stopped (SIGSTOP).  Batches
of the two alternate (--rounds of --seconds each).  Each line gives
searches/s, the 99th percentile of the search time and the entries each
search returned; the summary gives the medians and calvorn's figure as a
multiple of slapd's (goal at least 1.0 at 1 000 rows and 1.2 at 10 000).

    python3 bench/ldap_search.py [--build DIR] [--rows 1000,10000]
        [--seconds S] [--rounds N] [--server-core N] [--client-cores A,B]
        [--keep]

Not run by the tests: it needs slapd (scripts/install-deps.sh --bench),
the release build (targets calvorn and calvorn_bench_directory) and three
idle cores; the load average is printed before and after.
"""
import argparse
import multiprocessing
import os
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from server_process import ServerProcess, add_run_arguments, free_port, leave_work, load_average, print_run_head

DOMAIN = "sales.test"
EXTENSIONS = 100
CONNECTIONS = 16
CLIENT_PROCESSES = 4
FIRST_NAMES = ["Anna"] + ["Bernd", "Carla", "Dirk", "Edda", "Frank", "Gerda", "Hans", "Ida", "Jan", "Karin",
                          "Lars", "Marta", "Nils", "Olga", "Paul", "Queenie", "Rolf", "Sabine", "Tom", "Ute",
                          "Volker", "Wanda", "Xaver", "Yvonne", "Zeno", "Bettina", "Claus", "Doris", "Emil",
                          "Fiona", "Gustav", "Heike", "Ingo", "Jutta", "Kurt", "Lena", "Moritz", "Nora", "Otto"]
LAST_NAMES = ["Berg", "Fischer", "Hoffmann", "Koch", "Lange", "Meyer", "Neumann", "Richter", "Schulz", "Wolf"]


# The goal of each row count, as a multiple of slapd's searches per second.
GOALS = {1000: 1.0, 10000: 1.2}


def tlv(tag, value):
    n = len(value)
    if n < 0x80:
        return bytes([tag, n]) + value
    if n <= 0xFF:
        return bytes([tag, 0x81, n]) + value
    return bytes([tag, 0x82]) + n.to_bytes(2, "big") + value


def message(message_id, operation):
    return tlv(0x30, tlv(0x02, bytes([message_id])) + operation)


BIND = message(1, tlv(0x60, tlv(0x02, b"\x03") + tlv(0x04, b"cn=100,dc=" + DOMAIN.encode()) + tlv(0x80, b"pw100")))
SEARCH = message(2, tlv(0x63, tlv(0x04, b"dc=" + DOMAIN.encode()) + tlv(0x0A, b"\x02") + tlv(0x0A, b"\x00") +
                        tlv(0x02, b"\x00") + tlv(0x02, b"\x00") + tlv(0x01, b"\x00") +
                        tlv(0xA4, tlv(0x04, b"cn") + tlv(0x30, tlv(0x80, b"Ann"))) +
                        tlv(0x30, tlv(0x04, b"cn") + tlv(0x04, b"telephoneNumber"))))


def rows(count):
    """(first, last, number) of each row; every "FIRST LAST" differs."""
    out = []
    for n in range(count):
        group = n // len(FIRST_NAMES)
        last = LAST_NAMES[group % len(LAST_NAMES)] + str(group // len(LAST_NAMES))
        out.append((FIRST_NAMES[n % len(FIRST_NAMES)], last, "+4930%06d" % n))
    return out


def message_length(buffer, at):
    """The length of the complete message at `at`, or 0."""
    if len(buffer) - at < 2:
        return 0
    first = buffer[at + 1]
    header, length = 2, first
    if first & 0x80:
        count = first & 7
        header += count
        if len(buffer) - at < header:
            return 0
        length = int.from_bytes(buffer[at + 2:at + header], "big")
    return header + length if len(buffer) - at >= header + length else 0


def operation_tag(buffer, at):
    """The response's tag byte of the message at `at`."""
    first = buffer[at + 1]
    header = 2 + (first & 7 if first & 0x80 else 0)
    id_length = buffer[at + header + 1]
    return buffer[at + header + 2 + id_length]


def whole_message(s):
    """The bytes of the next whole LDAP message read from `s`."""
    buffer = b""
    while message_length(buffer, 0) == 0:
        data = s.recv(65536)
        if not data:
            raise OSError("the server closed the connection")
        buffer += data
    return buffer


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.sendall(BIND)
    buffer = whole_message(s)
    if operation_tag(buffer, 0) != 0x61 or b"\x0a\x01\x00" not in buffer:
        raise RuntimeError("the bind failed: %s" % buffer.hex())
    s.setblocking(False)
    return s


def client(port, connections, seconds, results):
    """Searches on `connections` connections for `seconds`: (searches,
    search times, entries of the last search) into `results`."""
    sel = selectors.DefaultSelector()
    state = {}
    for _ in range(connections):
        s = connect(port)
        state[s] = {"buffer": bytearray(), "start": 0.0, "entries": 0}
        sel.register(s, selectors.EVENT_READ)
    times, entries = [], 0
    end = time.monotonic() + seconds
    for s, st in state.items():
        st["start"] = time.monotonic()
        s.sendall(SEARCH)
    busy = len(state)
    while busy:
        for key, _ in sel.select(timeout=5):
            s, st = key.fileobj, state[key.fileobj]
            data = s.recv(1 << 20)
            if not data:
                raise RuntimeError("the server closed a connection")
            buffer = st["buffer"]
            buffer += data
            at = 0
            while True:
                n = message_length(buffer, at)
                if n == 0:
                    break
                if operation_tag(buffer, at) == 0x65:
                    now = time.monotonic()
                    times.append(now - st["start"])
                    entries = st["entries"]
                    st["entries"] = 0
                    if now < end:
                        st["start"] = now
                        s.sendall(SEARCH)
                    else:
                        busy -= 1
                else:
                    st["entries"] += 1
                at += n
            del buffer[:at]
    for s in state:
        s.close()
    results.put((len(times), times, entries))


def batch(port, seconds, cores):
    """Searches/s, the 99th percentile in ms and the entries per search."""
    results = multiprocessing.Queue()
    per = CONNECTIONS // CLIENT_PROCESSES
    procs = []
    for i in range(CLIENT_PROCESSES):
        p = multiprocessing.Process(target=client, args=(port, per, seconds, results))
        p.start()
        os.sched_setaffinity(p.pid, {cores[i % len(cores)]})
        procs.append(p)
    gathered = [results.get(timeout=seconds + 120) for _ in procs]
    for p in procs:
        p.join()
    count = sum(g[0] for g in gathered)
    times = sorted(t for g in gathered for t in g[1])
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))] * 1000 if times else 0.0
    return count / seconds, p99, gathered[0][2]


class Calvorn(ServerProcess):
    name = "calvorn"

    def start(self, build, rows_file, count):
        self.port = free_port(socket.SOCK_STREAM)
        wd = os.path.join(self.work, "calvorn-%d" % count)
        subprocess.run([os.path.join(build, "bench", "calvorn_bench_directory"), wd, DOMAIN, "100",
                        str(EXTENSIONS), rows_file, str(self.port), str(1 << self.core)], check=True)
        self.run_calvorn(build, wd)


class Slapd(ServerProcess):
    name = "slapd"

    def start(self, build, rows_file, count):
        self.port = free_port(socket.SOCK_STREAM)
        d = os.path.join(self.work, "slapd-%d" % count)
        os.makedirs(os.path.join(d, "db"))
        conf = os.path.join(d, "slapd.conf")
        with open(conf, "w") as f:
            f.write(slapd_conf(d, "dc=" + DOMAIN, "sizelimit unlimited\n", "index cn eq,sub\naccess to * by * read\n"))
        ldif = os.path.join(d, "data.ldif")
        with open(ldif, "w") as f:
            f.write("dn: dc=%s\nobjectClass: dcObject\nobjectClass: organization\ndc: %s\no: Sales\n\n"
                    % (DOMAIN, DOMAIN))
            f.write("dn: cn=100,dc=%s\nobjectClass: person\ncn: 100\nsn: 100\nuserPassword: pw100\n\n" % DOMAIN)
            with open(rows_file) as r:
                for n, line in enumerate(r):
                    first, last, number = line.rstrip("\n").split("\t")
                    f.write("dn: uid=e%d,dc=%s\nobjectClass: inetOrgPerson\nuid: e%d\ncn: %s %s\nsn: %s\n"
                            "givenName: %s\ntelephoneNumber: %s\n\n" % (n, DOMAIN, n, first, last, last, first, number))
        subprocess.run(["slapadd", "-q", "-f", conf, "-l", ldif], check=True, stdout=subprocess.DEVNULL)
        self.run_pinned(["/usr/sbin/slapd", "-d", "0", "-f", conf, "-h", "ldap://127.0.0.1:%d/" % self.port])


def slapd_conf(d, suffix, settings="", database=""):
    """slapd.conf of an mdb database in d/db under the suffix, the person
    schemas loaded, rootdn "cn=admin,SUFFIX" with the password "admin"; the
    global `settings` and the `database` lines after them."""
    return ("include /etc/ldap/schema/core.schema\n"
            "include /etc/ldap/schema/cosine.schema\n"
            "include /etc/ldap/schema/inetorgperson.schema\n"
            "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
            "pidfile %s/slapd.pid\n%s"
            "database mdb\nsuffix \"%s\"\nrootdn \"cn=admin,%s\"\nrootpw admin\n"
            "directory %s/db\nmaxsize 1073741824\n%s" % (d, settings, suffix, suffix, d, database))


def wait_for(server, limit=120.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            connect(server.port).close()
            return True
        except (OSError, RuntimeError):
            time.sleep(0.5)
    return False


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=2)
    ap.add_argument("--rows", default="1000,10000")
    ap.add_argument("--seconds", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--client-cores", default="3,4")
    args = ap.parse_args()
    cores = [int(c) for c in args.client_cores.split(",")]
    work = tempfile.mkdtemp(prefix="ldap-search-")
    print_run_head()
    try:
        for count in [int(n) for n in args.rows.split(",")]:
            rows_file = os.path.join(work, "rows-%d.tsv" % count)
            with open(rows_file, "w") as f:
                for row in rows(count):
                    f.write("\t".join(row) + "\n")
            servers = [Calvorn(work, args.server_core), Slapd(work, args.server_core)]
            try:
                for s in servers:
                    s.start(args.build, rows_file, count)
                    if not wait_for(s):
                        sys.exit("%s did not answer the bind; see %s" % (s.name, work))
                    s.pause()
                figures = {s.name: [] for s in servers}
                for r in range(args.rounds):
                    for s in servers if r % 2 == 0 else reversed(servers):
                        s.resume()
                        rate, p99, entries = batch(s.port, args.seconds, cores)
                        s.pause()
                        figures[s.name].append((rate, p99))
                        print("%5d rows  %-7s  %8.0f searches/s  p99 %7.2f ms  %d entries/search"
                              % (count, s.name, rate, p99, entries), flush=True)
                ours = statistics.median(f[0] for f in figures["calvorn"])
                theirs = statistics.median(f[0] for f in figures["slapd"])
                goal = GOALS.get(count, 1.0)
                ratio = ours / theirs if theirs else 0.0
                print("%5d rows  median: calvorn %.0f/s (p99 %.2f ms), slapd %.0f/s (p99 %.2f ms), ratio %.2f "
                      "(goal >= %.1f: %s)" % (count, ours, statistics.median(f[1] for f in figures["calvorn"]),
                                              theirs, statistics.median(f[1] for f in figures["slapd"]), ratio,
                                              goal, "met" if ratio >= goal else "NOT met"), flush=True)
            finally:
                for s in servers:
                    s.stop()
    finally:
        print("load average after: %s" % load_average())
        leave_work(work, args.keep)


if __name__ == "__main__":
    main()
