#!/usr/bin/env python3
"""What it costs to tell which trunk an INVITE comes from, calvorn against
Kamailio's dispatcher (the Debian package) as the peer, with one set of
1000 trunk addresses (127.1.0.1 to 127.1.4.200, one per trunk) for both.

calvorn runs with 1000 gateway trunks, each known by its address alone.
sipp sends INVITEs from the last trunk's address, so that a scan of the
trunks meets every one of them, and the server answers 404 (the trunk's
calls go to no account); sipp acknowledges.  The same INVITEs with the
trunk's line parameter in the Request-URI are known through the line
index instead of the addresses: the difference in CPU per INVITE between
the two is the cost of finding the trunk by its address.  Kamailio runs
twice with the same route, answering 404 statelessly: once behind
ds_is_from_list over a dispatcher list of the same 1000 addresses (port
and protocol ignored, as calvorn's address-only match), once without it.
The difference is the cost of ds_is_from_list.

All four run in turns on one core (each server paused while another is
measured); the order of the turns alternates from round to round, and the
figures are the sums over all rounds.  CPU is the servers' scheduled time
in nanoseconds (all threads and processes, /proc/.../schedstat).  calvorn
runs its threads, so every lock is live (the lock mode that counts).  The
ratio is Kamailio's cost over ours: at 1.0 or above, finding a trunk costs
calvorn no more than ds_is_from_list costs Kamailio.

    python3 bench/trunk_identification_rate.py [--build DIR] [--rate R]
        [--seconds S] [--rounds N] [--server-core N] [--sipp-core N] [--keep]

Not run by the tests: it needs kamailio and sipp (scripts/install-deps.sh),
the release build (targets calvorn and calvorn_bench_accounts) and two idle
cores; a loaded machine disturbs the figures.
"""
import argparse
import hashlib
import os
import socket
import subprocess
import sys
import tempfile
import time

from kamailio_config import kamailio_cfg, kamailio_command
from server_process import LOCK_MODE, ServerProcess, add_run_arguments, free_port, leave_work, require_tools

TRUNKS = 1000
DOMAIN = "bench.example"


def trunk_address(n):
    return "127.1.%d.%d" % (n // 200, n % 200 + 1)


SOURCE = trunk_address(TRUNKS - 1)
# The trunk rows are numbered from 1 in the order they were written, and a
# trunk's line token is the start of the MD5 of its number.
LINE = hashlib.md5(str(TRUNKS).encode()).hexdigest()[:8]

SCENARIO = """<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="invite from a trunk">
  <send retrans="500"><![CDATA[
INVITE sip:999@[remote_ip]:[remote_port]{params} SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:caller@[local_ip]>;tag=[call_number]
To: <sip:999@{domain}>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:caller@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="100" optional="true"/>
  <recv response="404"/>
  <send><![CDATA[
ACK sip:999@[remote_ip]:[remote_port]{params} SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch-1]
From: <sip:caller@[local_ip]>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
</scenario>
"""

KAMAILIO_CFG = kamailio_cfg(["sl", "tm", "pv", "textops", "dispatcher"],
                            """modparam("dispatcher", "list_file", "{list}")
request_route {{
    if (is_method("ACK")) exit;
    {check}
    sl_send_reply("404", "Not Found");
    exit;
}}
""")
DS_CHECK = 'if (!ds_is_from_list("-1", "3")) { sl_send_reply("403", "Forbidden"); exit; }'


def schedstat_ns(pids):
    """Scheduled CPU time of the processes, all their threads, ns."""
    total = 0
    for pid in pids:
        try:
            for task in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                    total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def answers_invite(port, params, limit=120.0):
    """Waits until the server answers an INVITE from the trunk's address
    with 404; False when it answers otherwise or not at all."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((SOURCE, 0))
    s.settimeout(0.5)
    local = s.getsockname()[1]
    end = time.monotonic() + limit
    n = 0
    while time.monotonic() < end:
        n += 1
        msg = ("INVITE sip:999@127.0.0.1:%d%s SIP/2.0\r\nVia: SIP/2.0/UDP %s:%d;branch=z9hG4bK-probe%d\r\n"
               "From: <sip:caller@%s>;tag=p%d\r\nTo: <sip:999@%s>\r\nCall-ID: probe%d@bench\r\nCSeq: 1 INVITE\r\n"
               "Contact: <sip:caller@%s:%d>\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n" %
               (port, params, SOURCE, local, n, SOURCE, n, DOMAIN, n, SOURCE, local))
        s.sendto(msg.encode(), ("127.0.0.1", port))
        try:
            while True:
                data, _ = s.recvfrom(65536)
                if data.startswith(b"SIP/2.0 1"):
                    continue
                ack = msg.replace("INVITE sip", "ACK sip", 1).replace("1 INVITE", "1 ACK")
                s.sendto(ack.encode(), ("127.0.0.1", port))
                return data.startswith(b"SIP/2.0 404")
        except socket.timeout:
            pass
    return False


class Calvorn(ServerProcess):
    name = "calvorn"

    def start(self, build):
        self.port = free_port()
        wd = os.path.join(self.work, "calvorn")
        subprocess.run([os.path.join(build, "bench", "calvorn_bench_accounts"), wd, DOMAIN, "1000", "1",
                        str(self.port), str(1 << self.core), str(TRUNKS)], check=True)
        self.run_calvorn(build, wd)


class Kamailio(ServerProcess):
    def __init__(self, work, core, check):
        super().__init__(work, core)
        self.check = check
        self.name = "kamailio-ds" if check else "kamailio-plain"

    def start(self, build):
        self.port = free_port()
        kd = os.path.join(self.work, self.name)
        os.makedirs(kd)
        listing = os.path.join(kd, "dispatcher.list")
        with open(listing, "w") as f:
            for n in range(TRUNKS):
                f.write("1 sip:%s:5060\n" % trunk_address(n))
        cfg = os.path.join(kd, "kamailio.cfg")
        with open(cfg, "w") as f:
            f.write(KAMAILIO_CFG.format(port=self.port, list=listing, check=DS_CHECK if self.check else ""))
        self.run_pinned(kamailio_command(cfg, kd))


def run_batch(server, scenario, rate, seconds, sipp_core, work, sipp_port):
    """One batch: `rate` INVITEs per second for `seconds`; the server's CPU
    ns and the INVITEs that got their 404."""
    total = int(rate * seconds)
    server.resume()
    cpu0 = schedstat_ns(server.pids())
    cmd = ["taskset", "-c", str(sipp_core), "sipp", "-sf", scenario, "-r", str(rate), "-m", str(total),
           "-l", str(max(100, rate)), "-i", SOURCE, "-p", str(sipp_port), "-nostdin", "-timeout",
           "%ds" % (seconds * 3 + 10), "-timeout_error", "127.0.0.1:%d" % server.port]
    done = subprocess.run(cmd, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cpu = schedstat_ns(server.pids()) - cpu0
    server.pause()
    return cpu, total if done.returncode == 0 else 0


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=6)
    ap.add_argument("--rate", type=int, default=1000)
    ap.add_argument("--seconds", type=int, default=3)
    ap.add_argument("--rounds", type=int, default=6)
    ap.add_argument("--sipp-core", type=int, default=7)
    args = ap.parse_args()
    print(LOCK_MODE, flush=True)
    require_tools(("sipp", "kamailio", "taskset"), "scripts/install-deps.sh")
    work = tempfile.mkdtemp(prefix="trunk-identification-")
    scenarios = {}
    for kind, params in (("address", ""), ("line", ";line=" + LINE)):
        scenarios[kind] = os.path.join(work, "invite-%s.xml" % kind)
        with open(scenarios[kind], "w") as f:
            f.write(SCENARIO.format(domain=DOMAIN, params=params))
    calvorn = Calvorn(work, args.server_core)
    ds = Kamailio(work, args.server_core, True)
    plain = Kamailio(work, args.server_core, False)
    servers = [calvorn, ds, plain]
    # The four measured turns: (label, server, scenario).
    turns = [("calvorn by address", calvorn, scenarios["address"]), ("kamailio ds_is_from_list", ds,
                                                                     scenarios["address"]),
             ("calvorn by line", calvorn, scenarios["line"]), ("kamailio without check", plain,
                                                               scenarios["address"])]
    sums = {label: [0, 0] for label, _, _ in turns}
    failed = False
    try:
        for s in servers:
            s.start(os.path.abspath(args.build))
            for params in (("", ";line=" + LINE) if s is calvorn else ("",)):
                if not answers_invite(s.port, params):
                    sys.exit("%s does not answer the trunk's INVITE with 404; see %s" % (s.name, work))
            s.pause()
        sipp_port = free_port()
        for n in range(args.rounds):
            for label, server, scenario in (turns if n % 2 == 0 else list(reversed(turns))):
                cpu, invites = run_batch(server, scenario, args.rate, args.seconds, args.sipp_core, work, sipp_port)
                if not invites:
                    print("%s: round %d: sipp did not complete every INVITE" % (label, n), flush=True)
                    failed = True
                    continue
                sums[label][0] += cpu
                sums[label][1] += invites
                print("round %d  %-26s %6d INVITEs  %8.2f us/INVITE" % (n, label, invites, cpu / invites / 1e3),
                      flush=True)
        per = {label: (ns / count / 1e3 if count else float("nan")) for label, (ns, count) in sums.items()}
        ours = per["calvorn by address"] - per["calvorn by line"]
        peer = per["kamailio ds_is_from_list"] - per["kamailio without check"]
        for label in per:
            print("%-26s %8.2f us/INVITE" % (label, per[label]))
        print("finding the trunk among %d: calvorn %.2f us/INVITE, kamailio ds_is_from_list %.2f us/INVITE" %
              (TRUNKS, ours, peer))
        if ours > 0:
            print("kamailio / calvorn: %.2f (goal >= 1.0)" % (peer / ours))
        else:
            print("kamailio / calvorn: calvorn's cost is within the noise (%.2f us)" % ours)
    finally:
        for s in servers:
            if s.proc:
                s.stop()
    leave_work(work, args.keep)
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
