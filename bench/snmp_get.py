#!/usr/bin/env python3
"""SNMP polls: how many version 1 GetRequests one server answers, and how
fast.  calvorn's SNMP agent against Debian's snmpd, each answering the
same two requests pre-encoded: sysName.0 alone, and five bindings in one
request (calvorn: its counters 1.3.6.1.4.1.32473.1.1 to .5; snmpd: five
objects of the system group).

Both servers run pinned to one shared core (--server-core); the one that is
not measured waits stopped (SIGSTOP).  Batches of --requests requests, sent
from one UDP socket with --window requests in flight, alternate between the
two servers in every round.  Each line reports gets per second, the 99th
percentile of the answer time and lost requests (no answer within one
second); the summary gives the medians and calvorn's rate as a multiple of
snmpd's (goal: at least 1.0).

    python3 bench/snmp_get.py [--build DIR] [--requests N] [--window N]
        [--rounds N] [--server-core N] [--keep]

Not run by the tests: it needs snmpd (`scripts/install-deps.sh --bench`)
and the release build's server program (target calvorn); a loaded machine
disturbs the figures, so the load average is printed before and after.
"""
import argparse
import os
import select
import socket
import statistics
import sys
import tempfile
import time

from server_process import ServerProcess, add_run_arguments, free_port, leave_work, load_average, print_run_head, require_tools

COMMUNITY = b"bench"
SYS_NAME = "pbx1"
ENT = "1.3.6.1.4.1.32473.1"


def tlv(tag, value):
    n = len(value)
    if n < 0x80:
        return bytes([tag, n]) + value
    return bytes([tag, 0x81, n]) + value


def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    out = bytes([arcs[0] * 40 + arcs[1]])
    for a in arcs[2:]:
        groups = [a & 0x7F]
        a >>= 7
        while a:
            groups.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(groups)
    return tlv(0x06, out)


# Request ids carry this bit, so that their shortest form (which snmpd
# writes back) is the four bytes sent.
ID_BASE = 0x10000000


def get_request(request_id, oids):
    """A version 1 GetRequest with a four-byte request id."""
    bindings = b"".join(tlv(0x30, oid(o) + b"\x05\x00") for o in oids)
    pdu = tlv(0x02, (ID_BASE + request_id).to_bytes(4, "big")) + b"\x02\x01\x00\x02\x01\x00" + tlv(0x30, bindings)
    return tlv(0x30, b"\x02\x01\x00" + tlv(0x04, COMMUNITY) + tlv(0xA0, pdu))


def request_id_of(answer):
    """The request id of an answer, found after the community (both servers
    answer with short lengths and a four-byte id, as asked)."""
    at = answer.find(b"\x02\x04", 2 + 2 + 3 + 2 + len(COMMUNITY))
    return int.from_bytes(answer[at + 2:at + 6], "big") - ID_BASE if at >= 0 else -1


def answered_without_error(answer):
    """True when the GetResponse carries error-status 0."""
    at = answer.find(b"\x02\x04", 2 + 3 + 2 + len(COMMUNITY))
    return at >= 0 and answer[at + 6:at + 9] == b"\x02\x01\x00"


class Calvorn(ServerProcess):
    name = "calvorn"

    def start(self, build):
        wd = os.path.join(self.work, "calvorn")
        os.makedirs(wd)
        self.port = free_port()
        # Every listener off but the SNMP port; the server adds the
        # defaults of the rest.
        with open(os.path.join(wd, "pbx.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="utf-8"?>\r\n<pbx-config>')
            for off in ("ip_sip_udp_port", "ip_sip_tcp_port", "ip_sip_tls_port", "ip_tftp_port", "ip_ftp_port",
                        "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port", "ip_ntp_port", "ip_http_port",
                        "ip_https_port"):
                f.write("<%s></%s>" % (off, off))
            f.write("<ip_snmp_port>127.0.0.1:%d</ip_snmp_port><ip_snmp_community>%s</ip_snmp_community>"
                    "<snmp_trusted_ip>127.0.0.1</snmp_trusted_ip><sys_name>%s</sys_name>"
                    "<ip_dhcp_monitor>0</ip_dhcp_monitor>" % (self.port, COMMUNITY.decode(), SYS_NAME))
            f.write("<affinity_mask>%d</affinity_mask></pbx-config>" % (1 << self.core))
        self.run_calvorn(build, wd)


class Snmpd(ServerProcess):
    name = "snmpd"

    def start(self):
        folder = os.path.join(self.work, "snmpd")
        os.makedirs(folder)
        self.port = free_port()
        conf = os.path.join(folder, "snmpd.conf")
        with open(conf, "w") as f:
            f.write("rocommunity %s 127.0.0.1\nsysName %s\nsysLocation bench\nsysContact bench@example.test\n"
                    % (COMMUNITY.decode(), SYS_NAME))
        os.environ["SNMP_PERSISTENT_DIR"] = folder
        # -C: only this configuration; -f: in the foreground; -Lo: log to
        # standard output; -m "": no MIB files read (numbers only).
        self.run_pinned(["/usr/sbin/snmpd", "-f", "-C", "-c", conf, "-Lo", "-m", "", "-p", os.path.join(folder, "pid"),
                         "udp:127.0.0.1:%d" % self.port])


def answers(port, request, limit=60.0):
    """Waits until the server answers the request without error."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(0.5)
    end = time.monotonic() + limit
    while time.monotonic() < end:
        s.sendto(request(1), ("127.0.0.1", port))
        try:
            if answered_without_error(s.recv(65536)):
                return True
        except socket.timeout:
            pass
    return False


def run_batch(port, request, total, window):
    """Gets per second, the 99th percentile in ms and lost requests: `total`
    requests from one socket, `window` of them in flight."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    sent_at = {}
    times = []
    next_id = 1
    lost = 0
    t0 = time.monotonic()
    while len(times) + lost < total:
        while len(sent_at) < window and next_id <= total:
            sent_at[next_id] = time.monotonic()
            s.send(request(next_id))
            next_id += 1
        ready, _, _ = select.select([s], [], [], 1.0)
        now = time.monotonic()
        if not ready:
            # Nothing within a second: every request in flight is lost.
            lost += len(sent_at)
            sent_at.clear()
            continue
        while True:
            try:
                answer = s.recv(65536)
            except BlockingIOError:
                break
            started = sent_at.pop(request_id_of(answer), None)
            if started is not None:
                times.append(now - started)
    elapsed = time.monotonic() - t0
    s.close()
    times.sort()
    p99 = times[int(len(times) * 0.99) - 1] * 1000.0 if times else float("nan")
    return len(times) / elapsed, p99, lost


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=6, build=os.path.join(here, "..", "build", "release"))
    ap.add_argument("--requests", type=int, default=20000)
    ap.add_argument("--window", type=int, default=32)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    require_tools(("taskset",))
    if not os.path.exists("/usr/sbin/snmpd"):
        sys.exit("snmpd missing: scripts/install-deps.sh --bench installs it")
    print_run_head()
    work = tempfile.mkdtemp(prefix="calvorn-snmp-bench-")
    ours, peer = Calvorn(work, args.server_core), Snmpd(work, args.server_core)
    system = ["1.3.6.1.2.1.1.%d.0" % v for v in (1, 2, 3, 4, 5)]
    kinds = {
        "sysName.0": {ours.name: ["1.3.6.1.2.1.1.5.0"], peer.name: ["1.3.6.1.2.1.1.5.0"]},
        "5 bindings": {ours.name: ["%s.%d" % (ENT, v) for v in range(1, 6)], peer.name: system},
    }
    results = {(k, s): [] for k in kinds for s in (ours.name, peer.name)}
    try:
        ours.start(args.build)
        if not answers(ours.port, lambda i: get_request(i, kinds["sysName.0"][ours.name])):
            sys.exit("calvorn does not answer (see %s)" % work)
        ours.pause()
        peer.start()
        if not answers(peer.port, lambda i: get_request(i, kinds["sysName.0"][peer.name])):
            sys.exit("snmpd does not answer (see %s)" % work)
        peer.pause()
        for r in range(args.rounds):
            order = [ours, peer] if r % 2 == 0 else [peer, ours]
            for kind, oids in kinds.items():
                for server in order:
                    def request(i, server=server, oids=oids):
                        return get_request(i, oids[server.name])
                    server.resume()
                    rate, p99, lost = run_batch(server.port, request, args.requests, args.window)
                    server.pause()
                    results[(kind, server.name)].append((rate, p99, lost))
                    print("round %d %-10s %-8s %9.0f gets/s  p99 %6.2f ms  %5d lost" %
                          (r + 1, kind, server.name, rate, p99, lost))
                    sys.stdout.flush()
    finally:
        ours.stop()
        peer.stop()
        leave_work(work, args.keep)
    for kind in kinds:
        med = {}
        for name in (ours.name, peer.name):
            rows = results[(kind, name)]
            med[name] = statistics.median(x[0] for x in rows)
            print("median %-10s %-8s %9.0f gets/s  p99 %6.2f ms" %
                  (kind, name, med[name], statistics.median(x[1] for x in rows)))
        print("%s: calvorn / snmpd: %.2fx (goal >= 1.0x)" % (kind, med[ours.name] / med[peer.name]))
    print("load average after: %s" % load_average())


if __name__ == "__main__":
    main()
