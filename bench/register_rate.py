#!/usr/bin/env python3
"""Digest-authenticated REGISTERs per second end to end, calvorn against
Kamailio (the Debian package) as the peer, with one sipp scenario for both.

Each server runs on one core (all of calvorn's threads and all of
Kamailio's processes through taskset): both on --server-core, or Kamailio
on --peer-core of its own; sipp runs on another.  One REGISTER is the whole exchange a phone makes: REGISTER,
401 with a challenge, REGISTER with credentials, 200.  calvorn answers from
its server half and decides in its control-half registrar; Kamailio runs
the usual registrar set-up (auth_db over db_text with stored HA1, usrloc in
memory, nonces without qop like calvorn's).

The default ramp (--rates) steps by at most 5 % from 5 000/s on, so that
a knee found is within 5 % of the rate where the server stops keeping up,
and goes on until one server has failed two steps in a row (the other's
knee is then at least the last rate it passed: "or more").
For every offered rate the two servers take turns (the order alternates
from step to step).  A step passes when every REGISTER of it succeeded
without a retransmission and the achieved rate is within 3 % of the offered
one; a failed step is run again (--tries), so that one disturbance of a
shared machine does not end a ramp.  Each line shows sipp's own CPU share:
near 100 % the generator, not the server, is the limit.  The knee is the
highest passing rate; after the ramp each server gets one more step at 1.2
and one at 1.5 times its own knee to show whether it keeps serving: a
server may shed load with 503 (the scenario takes it as the call's end and
the step counts it apart), and a REGISTER that got no final answer counts
as failed (sipp's register_<pid>_errors.log in the working directory, kept
with --keep, says what each failed call received).  Beside the knee the
summary gives the throughput knee: the most REGISTERs per second a server
completed in a step of the ramp or the overload steps in which none timed
out (503s allowed), the first-503 knee (the highest rate it passed below
the first step in which it answered 503) and its CPU share of its core in
that first step, where its shedding starts.
CPU per REGISTER is the server's CPU time (user + system, all threads or
processes) over the step divided by the REGISTERs it completed.  Memory is
the server's proportional set size after each step (PSS summed over its
processes, so that Kamailio's shared memory counts once); after the ramp
each server runs --soak more steps at --soak-rate (12 of 5 s: a minute),
and the last of them shows whether the memory a burst took came back.

    python3 bench/register_rate.py [--build DIR] [--seconds S]
        [--rates R1,R2,...] [--server-core N] [--peer-core N] [--sipp-core N]
        [--servers calvorn,kamailio] [--tries N] [--soak N] [--soak-rate R]
        [--keep]

Not run by the tests: it needs kamailio, which `scripts/install-deps.sh
--bench` installs, the release build (targets calvorn and
calvorn_bench_accounts), and two idle cores; a loaded machine disturbs
the figures.
"""
import argparse
import csv
import hashlib
import os
import socket
import subprocess
import sys
import tempfile
import time

from kamailio_config import AUTH_DB_MODULES, AUTH_DB_PARAMS, MAX_FORWARDS_CHECK, kamailio_cfg, kamailio_command
from server_process import LOCK_MODE, ServerProcess, add_run_arguments, cpu_seconds, free_port, leave_work, memory_mb, require_tools, waits_for_answer

DOMAIN = "bench.example"
USER = "1000"
PASSWORD = "pw1000"
ACCOUNTS = 100  # extensions of the domain; the benchmark registers the first

def register_scenario(name, contact, headers="", shed=False):
    """A sipp scenario of a digest REGISTER, in str.format syntax ({domain},
    {user}): the REGISTER, the 401, the REGISTER with credentials, the 200;
    `contact` is the Contact's host and port, `headers` the lines after
    Max-Forwards.  With `shed`, a 503 to either REGISTER ends the call too
    (a server that sheds load answers it; counted apart with -trace_counts)."""
    refused = '  <recv response="503" optional="true" next="shed"/>\n' if shed else ""
    def register(cseq, credentials):
        return ("""  <send retrans="500"><![CDATA[
REGISTER sip:{domain} SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:{user}@{domain}>;tag=[call_number]
To: <sip:{user}@{domain}>
Call-ID: [call_id]
CSeq: %d REGISTER
Contact: <sip:{user}@%s>
%sExpires: 3600
Max-Forwards: 70
%sContent-Length: 0

]]></send>
""" % (cseq, contact, credentials, headers))
    return ('<?xml version="1.0" encoding="ISO-8859-1" ?>\n<scenario name="%s">\n' % name + register(1, "") +
            refused + '  <recv response="401" auth="true"/>\n' + register(2, "[authentication]\n") + refused +
            '  <recv response="200"/>\n' + ('  <label id="shed"/>\n' if shed else "") + '</scenario>\n')


SCENARIO = register_scenario("digest register", "[local_ip]:[local_port]", "User-Agent: bench\n", shed=True)

KAMAILIO_CFG = kamailio_cfg(["sl", "tm", "pv", "maxfwd", "textops", "siputils"] + AUTH_DB_MODULES,
                            AUTH_DB_PARAMS + """request_route {{
""" + MAX_FORWARDS_CHECK + """    if (!is_method("REGISTER")) {{
        sl_send_reply("405", "Method Not Allowed");
        exit;
    }}
    if (!auth_check("$fd", "subscriber", "1")) {{
        auth_challenge("$fd", "0");
        exit;
    }}
    consume_credentials();
    if (!save("location")) sl_reply_error();
    exit;
}}
""")


def free_udp_port():
    return free_port(socket.SOCK_DGRAM)


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def answers_register(port, limit=120.0):
    """Waits until the server answers a REGISTER without credentials."""
    return waits_for_answer(port, lambda n, local: (
        "REGISTER sip:%s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-probe%d;rport\r\n"
        "From: <sip:%s@%s>;tag=p%d\r\nTo: <sip:%s@%s>\r\nCall-ID: probe%d@bench\r\nCSeq: 1 REGISTER\r\n"
        "Contact: <sip:%s@127.0.0.1:%d>\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n" %
        (DOMAIN, local, n, USER, DOMAIN, n, USER, DOMAIN, n, USER, local)),
        lambda data: data.startswith(b"SIP/2.0 401"), limit)


class Server(ServerProcess):
    def __init__(self, work, core):
        super().__init__(work, core)
        self.port = free_udp_port()
        # sipp sends from one port for the whole run: a new port is a new
        # contact, and calvorn keeps at most max_regs (5) of them per account.
        self.sipp_port = free_udp_port()


class Calvorn(Server):
    name = "calvorn"

    def start(self, build):
        wd = os.path.join(self.work, "calvorn")
        subprocess.run([os.path.join(build, "bench", "calvorn_bench_accounts"), wd, DOMAIN, USER, str(ACCOUNTS),
                        str(self.port), str(1 << self.core)], check=True)
        self.run_calvorn(build, wd)


class Kamailio(Server):
    name = "kamailio"
    cfg = KAMAILIO_CFG
    shared_mb = 64

    def config(self):
        """The configuration, its port and database still to fill in."""
        return self.cfg

    def start(self, build):
        kd = os.path.join(self.work, "kamailio")
        db = os.path.join(kd, "db")
        os.makedirs(db)
        with open(os.path.join(db, "version"), "w") as f:
            f.write("table_name(string) table_version(int) \nsubscriber:7\nlocation:9\n")
        with open(os.path.join(db, "subscriber"), "w") as f:
            f.write("id(int,auto) username(string) domain(string) password(string) ha1(string) ha1b(string) \n")
            for i in range(ACCOUNTS):
                user = str(int(USER) + i)
                f.write("%d:%s:%s:pw%s:%s:%s\n" % (i + 1, user, DOMAIN, user, md5("%s:%s:pw%s" % (user, DOMAIN, user)),
                                                  md5("%s@%s:%s:pw%s" % (user, DOMAIN, DOMAIN, user))))
        cfg = os.path.join(kd, "kamailio.cfg")
        with open(cfg, "w") as f:
            f.write(self.config().format(port=self.port, db=db))
        self.run_pinned(kamailio_command(cfg, kd, self.shared_mb))


def last_stat_row(path):
    with open(path) as f:
        rows = list(csv.reader(f, delimiter=";"))
    head, last = rows[0], rows[-1]
    return dict(zip(head, last))


# The default ramp: coarse up to RAMP_FINE_FROM, where no server of these
# benchmarks has its knee, then steps of at most 5 %, so that the highest
# passing step is within 5 % of where a server really stops keeping up
# (steps of 2 000/s from 10 000/s would hide up to 14 % of a knee).
RAMP_COARSE = (500, 1000, 2000, 3000, 4000)
RAMP_FINE_FROM = 5000
RAMP_STEP = 1.05
# Where the default ramp would give up if no server had failed: far past
# any knee of these servers (sipp's own core ends a ramp long before); the
# ramp runs until a server fails.
RAMP_LIMIT = 200000


def ramp_rates():
    """The default offered rates of the ramp, ascending, rounded to 50/s."""
    rates = list(RAMP_COARSE)
    rate = RAMP_FINE_FROM
    while rate < RAMP_LIMIT:
        rates.append(rate)
        rate = max(rate + 50, int(rate * RAMP_STEP) // 50 * 50)
    return rates


# The overload steps after the ramp, as multiples of each server's own knee.
OVERLOAD_FACTORS = (1.2, 1.5)
# sipp's socket buffers: with its default (64 KiB) sipp itself drops the
# answers of a burst and counts the retransmissions that follow against the
# server.
SIPP_BUFFER = 4 << 20


def run_step(server, rate, seconds, sipp_core, work, step):
    """One step of `seconds` at `rate` REGISTERs per second."""
    scenario = os.path.join(work, "register.xml")
    total = int(rate * seconds)
    stat = os.path.join(work, "stat-%s-%d.csv" % (server.name, step))
    server.resume()
    cpu0 = cpu_seconds(server.pids())
    t0 = time.monotonic()
    cmd = ["taskset", "-c", str(sipp_core), "sipp", "-sf", scenario, "-au", USER, "-ap", PASSWORD,
           "-auth_uri", DOMAIN, "-r", str(rate), "-m", str(total), "-l", str(max(100, rate)),
           "-i", "127.0.0.1", "-p", str(server.sipp_port), "-nostdin", "-trace_stat", "-stf", stat, "-trace_counts",
           "-trace_err", "-buff_size", str(SIPP_BUFFER),
           "-fd", "1", "-timeout", "%ds" % (seconds * 3 + 10), "-timeout_error",
           "127.0.0.1:%d" % server.port]
    sipp = subprocess.Popen(cmd, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(sipp.pid, 0)
    sipp.returncode = 0
    wall = time.monotonic() - t0
    cpu = cpu_seconds(server.pids()) - cpu0
    server.pause()
    row = last_stat_row(stat)
    counts = os.path.join(work, "register_%d_counts.csv" % sipp.pid)
    shed = sum(int(v) for k, v in last_stat_row(counts).items() if k.endswith("_503_Recv"))
    os.remove(counts)
    ok = int(row.get("SuccessfulCall(C)", 0)) - shed
    failed = int(row.get("FailedCall(C)", 0))
    retrans = int(row.get("Retransmissions(C)", 0))
    return {"memory_mb": memory_mb(server.pids()),
        "server": server.name, "rate": rate, "ok": ok, "shed": shed, "failed": failed, "retrans": retrans, "wall": wall,
        "achieved": ok / max(wall, seconds), "cpu": cpu, "cpu_us": cpu / ok * 1e6 if ok else float("nan"),
        "sipp_cpu": usage.ru_utime + usage.ru_stime,
        "passed": failed == 0 and shed == 0 and retrans == 0 and ok == total and wall <= seconds * 1.03 + 0.3,
    }


def show(r):
    print("%-9s offered %6d/s  done %7d  shed %6d  failed %5d  retrans %6d  wall %6.2fs  achieved %8.0f/s  cpu %6.2fs "
          "(%6.1f us/REGISTER, %3.0f %% of the core; sipp %3.0f %%)  memory %6.1f MB  %s" %
          (r["server"], r["rate"], r["ok"], r["shed"], r["failed"], r["retrans"], r["wall"], r["achieved"], r["cpu"],
           r["cpu_us"], 100.0 * r["cpu"] / r["wall"] if r["wall"] else 0,
           100.0 * r["sipp_cpu"] / r["wall"] if r["wall"] else 0, r["memory_mb"], "pass" if r["passed"] else "FAIL"),
          flush=True)


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=6)
    ap.add_argument("--seconds", type=int, default=5)
    ap.add_argument("--rates", default="",
                    help="the offered rates of the ramp (default: steps of at most %d %%%% from %d/s on, until a "
                    "server fails)" % (round(100 * (RAMP_STEP - 1)), RAMP_FINE_FROM))
    ap.add_argument("--peer-core", type=int, help="Kamailio's core (default: --server-core)")
    ap.add_argument("--sipp-core", type=int, default=7)
    ap.add_argument("--servers", default="calvorn,kamailio")
    ap.add_argument("--tries", type=int, default=2, help="runs of a step before it counts as failed")
    ap.add_argument("--soak", type=int, default=12, help="steps at --soak-rate after the ramp, for the memory")
    ap.add_argument("--soak-rate", type=int, default=1000)
    args = ap.parse_args()
    print(LOCK_MODE, flush=True)
    require_tools(("sipp", "kamailio", "taskset"))
    work = tempfile.mkdtemp(prefix="register-rate-")
    with open(os.path.join(work, "register.xml"), "w") as f:
        f.write(SCENARIO.format(domain=DOMAIN, user=USER))
    kinds = {"calvorn": Calvorn, "kamailio": Kamailio}
    cores = {"calvorn": args.server_core, "kamailio": args.server_core if args.peer_core is None else args.peer_core}
    servers = [kinds[n](work, cores[n]) for n in args.servers.split(",")]
    try:
        for s in servers:
            s.start(os.path.abspath(args.build))
            if not answers_register(s.port):
                sys.exit("%s does not answer REGISTER; see %s" % (s.name, work))
            s.pause()
        knee = {s.name: 0 for s in servers}
        failing = {s.name: 0 for s in servers}
        results = []
        step = 0
        for rate in [int(r) for r in args.rates.split(",")] if args.rates else ramp_rates():
            order = servers if step % 2 == 0 else list(reversed(servers))
            for s in order:
                if failing[s.name] >= 2:
                    continue
                for attempt in range(args.tries):
                    r = run_step(s, rate, args.seconds, args.sipp_core, work, step * 10 + attempt)
                    show(r)
                    if r["passed"]:
                        break
                results.append(r)
                if r["passed"]:
                    knee[s.name] = rate
                    failing[s.name] = 0
                else:
                    failing[s.name] += 1
            step += 1
            # The ramp ends once a server has failed (two steps in a row):
            # the others' knees are then at least that far.
            if any(v >= 2 for v in failing.values()):
                break
        print("knee: " + ", ".join("%s %d/s%s" % (n, k, "" if failing[n] >= 2 else " or more (it had not failed)")
                                   for n, k in knee.items()), flush=True)
        overload = []
        for factor in OVERLOAD_FACTORS:
            for s in servers:
                if not knee[s.name]:
                    continue
                step += 1
                r = run_step(s, int(knee[s.name] * factor), args.seconds, args.sipp_core, work, step * 10)
                show(r)
                overload.append(r)
                at_knee = [x for x in results if x["server"] == s.name and x["rate"] == knee[s.name]][0]
                print("%s at %.1f x knee: %.0f/s completed (%.0f %% of its knee figure), %d shed with 503, %d failed; "
                      "at the knee %.1f us/REGISTER, memory %.1f MB" %
                      (s.name, factor, r["achieved"], 100.0 * r["achieved"] / at_knee["achieved"], r["shed"],
                       r["failed"], at_knee["cpu_us"], at_knee["memory_mb"]), flush=True)
        if knee.get("kamailio") and "calvorn" in knee:
            print("calvorn knee / kamailio knee: %.2f" % (knee["calvorn"] / knee["kamailio"]))
        throughput = {}
        for s in servers:
            steps = [r for r in results + overload if r["server"] == s.name]
            whole = [r for r in steps if r["failed"] == 0]
            throughput[s.name] = max((r["achieved"] for r in whole), default=0.0)
            ramp = [r for r in results if r["server"] == s.name]
            shed = next((r for r in ramp + [r for r in overload if r["server"] == s.name] if r["shed"] > 0), None)
            before = [r["rate"] for r in ramp if r["passed"] and (shed is None or r["rate"] < shed["rate"])]
            print("%s: throughput knee %.0f completed REGISTERs/s with none timed out; first-503 knee %s; shedding "
                  "starts %s" % (s.name, throughput[s.name], "%d/s" % max(before) if before else "none",
                                 "at %d/s offered, %.0f %% of its core" %
                                 (shed["rate"], 100.0 * shed["cpu"] / shed["wall"]) if shed else "in no step"),
                  flush=True)
        if throughput.get("kamailio") and "calvorn" in throughput:
            print("calvorn throughput knee / kamailio throughput knee: %.2f" %
                  (throughput["calvorn"] / throughput["kamailio"]), flush=True)
        soaked = {s.name: [] for s in servers}
        for n in range(args.soak):
            for s in (servers if n % 2 == 0 else list(reversed(servers))):
                step += 1
                r = run_step(s, args.soak_rate, args.seconds, args.sipp_core, work, step * 10)
                show(r)
                soaked[s.name].append(r)
        for name, rows in soaked.items():
            if len(rows) >= 2:
                cpu = sorted(x["cpu_us"] for x in rows)[len(rows) // 2]
                print("%s at %d/s: memory %.1f MB after the first soak step, %.1f MB after the last (%+.1f MB), "
                      "median cpu %.1f us/REGISTER" % (name, args.soak_rate, rows[0]["memory_mb"],
                                                        rows[-1]["memory_mb"],
                                                        rows[-1]["memory_mb"] - rows[0]["memory_mb"], cpu),
                      flush=True)
    finally:
        for s in servers:
            s.stop()
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
