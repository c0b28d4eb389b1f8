#!/usr/bin/env python3
"""Call set-ups per second with the media anchored, calvorn against Kamailio
(stateful proxy) with rtpengine (the Debian packages) as the peer, with the
same sipp scenarios for both.

One call: the caller (sipp, extension 1000) sends an INVITE with a G.711
offer, is challenged (401), sends it again with credentials, gets 180 and
200 from the called side (a second sipp, extension 1001, registered with
digest beforehand), acknowledges, streams PCMU for the hold time while the
called side echoes it back, and hangs up with BYE.  calvorn relays the
media through its call ports; Kamailio relays the signalling and hands the
media to rtpengine (userspace forwarding).  Both servers (calvorn's
threads; Kamailio's processes and rtpengine) run on one core through
taskset; the two sipp instances run on another.

For every offered rate the servers take turns (the order alternates from
step to step); the server not measured waits stopped.  A step offers
`--seconds` of new calls at the rate, each held `--hold` seconds, and
passes when every call completed without a failure and reached the
called side (which registers again before each of its server's steps: a
binding lasts 360 s at calvorn, and a longer run's calls would go to its
mailbox); a failed step's line says what its calls met, and the working
directory with the servers' logs stays.  calvorn has 1024
call ports and a call through it takes two, so at most 512 calls are up
at once: with 30 s calls that, not the CPU, bounds its rate near 16
calls/s; shorter --hold values measure the set-up work itself.  CPU per call is the
server's CPU time (user + system, all threads or processes) over the step,
media included, divided by the calls completed.  The knee is the highest
passing rate.  Media CPU per packet compares whole processes: rtpengine's
CPU, and calvorn's total CPU less its control half's (the main thread and
the control timer thread; what is left is the RTP thread with the server
half's signalling, the logging and the media file threads, so calvorn's
figure carries some signalling that rtpengine's does not) over the step
divided by the packets of the step's calls, nominally 50 a second in each
direction for the hold time: the same sipp traffic reaches both, so the
ratio between the two does not depend on that count.

    python3 bench/call_setup_rate.py [--build DIR] [--seconds S] [--hold S]
        [--rates R1,R2,...] [--server-core N] [--sipp-core N]
        [--servers calvorn,kamailio] [--keep]

Not run by the tests: it needs kamailio and rtpengine (scripts/install-deps.sh
--bench), the release build (targets calvorn and calvorn_bench_accounts) and
two idle cores.
"""
import argparse
import math
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "app"))
import sipp_scenarios  # noqa: E402 - the scenario pieces the tests share, from tests/app

from kamailio_config import AUTH_DB_MODULES, AUTH_DB_PARAMS, kamailio_cfg, proxy_route_head
from register_rate import (ACCOUNTS, DOMAIN, USER, Calvorn, Kamailio, answers_register, free_udp_port, last_stat_row,
                           register_scenario)
from server_process import LOCK_MODE, add_run_arguments, children_of, cpu_seconds, free_port, leave_work, require_tools

CALLER, CALLER_PASSWORD = "1000", "pw1000"
CALLEE, CALLEE_PASSWORD = "1001", "pw1001"

# The called side registers its sipp's port as its contact.
REGISTER_SCENARIO = register_scenario("callee registers", "127.0.0.1:{contact_port}")

OFFER = sipp_scenarios.pcmu_body("[local_ip]", ["a=sendrecv"])

CALLER_FROM = "<sip:{caller}@{domain}>;tag=[call_number]"

# The caller: the challenged INVITE (its ACK on the same branch), the INVITE
# with credentials, the answer, the media for the hold time, BYE.
CALLER_SCENARIO = """<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="caller">
  <send retrans="500"><![CDATA[
INVITE sip:{callee}@{domain} SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-c[call_number]-1;rport
From: <sip:{caller}@{domain}>;tag=[call_number]
To: <sip:{callee}@{domain}>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:{caller}@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

{offer}
]]></send>
  <recv response="100" optional="true"/>
  <recv response="401" auth="true"/>
  <send><![CDATA[
ACK sip:{callee}@{domain} SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-c[call_number]-1;rport
From: <sip:{caller}@{domain}>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  <send retrans="500"><![CDATA[
INVITE sip:{callee}@{domain} SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-c[call_number]-2;rport
From: <sip:{caller}@{domain}>;tag=[call_number]
To: <sip:{callee}@{domain}>
Call-ID: [call_id]
CSeq: 2 INVITE
Contact: <sip:{caller}@[local_ip]:[local_port]>
[authentication]
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

{offer}
]]></send>
""" + sipp_scenarios.ANSWERED + sipp_scenarios.in_dialog("ACK", 2, CALLER_FROM, rport=True, max_forwards=True, routes_after_to=True) + """  <nop><action><exec rtp_stream="{audio},-1,0"/></action></nop>
  <pause milliseconds="{hold_ms}"/>
""" + sipp_scenarios.in_dialog("BYE", 3, CALLER_FROM, retransmit=True, rport=True, max_forwards=True, routes_after_to=True) + """  <recv response="200"/>
</scenario>
"""

# The called side: rings, answers with G.711 (the media is echoed by sipp's
# -rtp_echo), and takes the BYE.  Its tag must differ from the caller's: both
# sipps number their calls from 1, and a relay that keys the legs by tag
# (rtpengine) would take an equal To tag for the caller's own leg and send
# the caller its own stream back, relaying half the packets.
CALLEE_SCENARIO = """<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="called side">
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_Record-Route:]
[last_From:]
[last_To:];tag=called-[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:{callee}@[local_ip]:[local_port]>
Content-Length: 0

]]></send>
  <send retrans="500"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_Record-Route:]
[last_From:]
[last_To:];tag=called-[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:{callee}@[local_ip]:[local_port]>
Content-Type: application/sdp
Content-Length: [len]

{offer}
]]></send>
  <recv request="ACK"/>
  <recv request="BYE"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
</scenario>
"""

KAMAILIO_CALL_CFG = kamailio_cfg(
    ["sl", "tm", "pv", "rr", "maxfwd", "textops", "siputils"] + AUTH_DB_MODULES + ["rtpengine"],
    AUTH_DB_PARAMS + """modparam("rtpengine", "rtpengine_sock", "udp:127.0.0.1:{ng}")
request_route {{
""" + proxy_route_head("rtpengine_delete();") + """    if (!is_method("REGISTER|INVITE")) {{
        sl_send_reply("405", "Method Not Allowed");
        exit;
    }}
    if (!www_authenticate("$fd", "subscriber")) {{
        www_challenge("$fd", "0");
        exit;
    }}
    consume_credentials();
    if (is_method("REGISTER")) {{
        if (!save("location")) sl_reply_error();
        exit;
    }}
{target}
    record_route();
    rtpengine_offer("replace-origin replace-session-connection");
    t_on_reply("answered");
    t_relay();
    exit;
}}
onreply_route[answered] {{
    if (has_body("application/sdp")) rtpengine_answer("replace-origin replace-session-connection");
}}
""", alias="{domain}")


# Where the peer sends a call: the registered contact of the called side.
LOOKUP = """    if (!lookup("location")) {{
        sl_send_reply("404", "Not Found");
        exit;
    }}"""


def write_pcmu_wav(path, seconds=1):
    """A tone of 425 Hz as a mu-law WAV file, for sipp's rtp_stream."""

    def mulaw(sample):
        sign = 0x80 if sample < 0 else 0
        magnitude = min(abs(sample), 32635) + 0x84
        exponent = 7
        while exponent > 0 and not magnitude & (0x4000 >> (7 - exponent)):
            exponent -= 1
        mantissa = (magnitude >> (exponent + 3)) & 0x0F
        return ~(sign | (exponent << 4) | mantissa) & 0xFF

    n = 8000 * seconds
    data = bytes(mulaw(int(8000 * math.sin(2 * math.pi * 425 * i / 8000))) for i in range(n))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 26 + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHHH", 18, 7, 1, 8000, 8000, 1, 8, 0))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


class CalvornCalls(Calvorn):
    """calvorn with its guards against call floods off: the INVITE rate
    limit (10 a second by default) and the refusal of calls above 50 % CPU
    would end every ramp long before the server's own limit.  Like the
    peer, it then takes calls as fast as it can."""

    # Further arguments of calvorn_bench_accounts (a subclass's trunks,
    # provider and CDR targets).
    accounts_extra = []
    accounts = ACCOUNTS
    # Further settings of a subclass, as pbx.xml elements.
    settings_extra = ""

    def start(self, build):
        wd = os.path.join(self.work, "calvorn")
        subprocess.run([os.path.join(build, "bench", "calvorn_bench_accounts"), wd, DOMAIN, USER, str(self.accounts),
                        str(self.port), str(1 << self.core)] + self.accounts_extra, check=True)
        settings = os.path.join(wd, "pbx.xml")
        with open(settings) as f:
            text = f.read()
        with open(settings, "w") as f:
            f.write(text.replace("</pbx-config>", "<max_udp_invite>0</max_udp_invite>"
                                 "<performance_limit>100</performance_limit>" + self.settings_extra +
                                 "</pbx-config>"))
        self.run_calvorn(build, wd)


    def media_cpu(self):
        """CPU seconds of the whole process less its control half (the main
        thread, which runs the control loop, and the control timer thread),
        each from its task's entry: the RTP thread with the server half's
        signalling, the logging and the media file threads, measured as
        rtpengine's whole process is."""
        task_dir = "/proc/%d/task" % self.proc.pid
        total = 0
        try:
            for task in os.listdir(task_dir):
                with open("%s/%s/comm" % (task_dir, task)) as f:
                    if int(task) == self.proc.pid or f.read().strip() == "ctrl-timer":
                        continue
                with open("%s/%s/stat" % (task_dir, task)) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
        return total / os.sysconf("SC_CLK_TCK")


def answers_ng_ping(port, limit=10.0):
    """Waits until rtpengine answers a ping on its control port (NG)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(0.5)
    end = time.monotonic() + limit
    while time.monotonic() < end:
        s.sendto(b"probe d7:command4:pinge", ("127.0.0.1", port))
        try:
            if b"pong" in s.recv(4096):
                return True
        except socket.timeout:
            pass
    return False


class KamailioRtpengine(Kamailio):
    """Kamailio relaying calls, with rtpengine for the media on the same core."""
    name = "kamailio"
    cfg = KAMAILIO_CALL_CFG

    def target(self):
        """The route's lines that choose where a call goes."""
        return LOOKUP

    def start(self, build):
        self.ng = free_udp_port()
        self.rtpengine = subprocess.Popen(
            ["taskset", "-c", str(self.core), "rtpengine", "--config-file=none", "--foreground", "--log-stderr", "--table=-1",
             "--interface=127.0.0.1", "--listen-ng=127.0.0.1:%d" % self.ng,
             # the system's settings left out (their fixed control ports may be another rtpengine's),
             # its command line on a free port; its media ports above the ephemeral range, where
             # sipp's are
             "--listen-cli=127.0.0.1:%d" % free_port(socket.SOCK_STREAM), "--port-min=61000", "--port-max=64999",
             "--num-threads=1", "--log-level=3"],
            stdout=open(os.path.join(self.work, "rtpengine.out"), "w"), stderr=subprocess.STDOUT,
            start_new_session=True)
        # Kamailio pings rtpengine as it starts and leaves one that did not
        # answer out for a minute.
        if not answers_ng_ping(self.ng):
            sys.exit("rtpengine does not answer; see %s" % os.path.join(self.work, "rtpengine.out"))
        super().start(build)

    def config(self):
        return self.cfg.replace("{ng}", str(self.ng)).replace("{domain}", DOMAIN).replace("{target}", self.target())

    def pids(self):
        return children_of(self.proc.pid) + children_of(self.rtpengine.pid)

    def media_cpu(self):
        return cpu_seconds(children_of(self.rtpengine.pid))

    def pause(self):
        super().pause()
        os.killpg(self.rtpengine.pid, signal.SIGSTOP)

    def resume(self):
        super().resume()
        os.killpg(self.rtpengine.pid, signal.SIGCONT)

    def stop(self):
        super().stop()
        if self.rtpengine.poll() is None:
            os.killpg(self.rtpengine.pid, signal.SIGCONT)
            self.rtpengine.terminate()
            self.rtpengine.wait()


def sipp(core, work, scenario, *args):
    return ["taskset", "-c", str(core), "sipp", "-sf", os.path.join(work, scenario), "-i", "127.0.0.1",
            "-nostdin"] + list(args)


class Callee:
    """The called side's sipp for one server (`name`), answering for the
    whole run; registered there when a server is given, and again before
    each of that server's steps (register()), as a phone refreshes its
    binding: a server grants less than the hour asked for (calvorn 360 s
    by default, max_expires), and a run of several rounds outlasts that,
    after which calls to the called side go to its mailbox instead.  Its
    statistics count the calls that reached it (reached())."""

    def __init__(self, server, work, core, name=None):
        self.port = free_udp_port()
        self.server, self.work, self.core = server, work, core
        self.name = name or server.name
        self.stat = os.path.join(work, "stat-callee-%s.csv" % self.name)
        self.register()
        self.proc = subprocess.Popen(sipp(core, work, "callee.xml", "-p", str(self.port), "-rtp_echo",
                                          "-mp", str(free_udp_port()), "-trace_stat", "-stf", self.stat, "-fd", "1",
                                          "-trace_err", "-error_file",
                                          os.path.join(work, "callee-%s-errors.log" % self.name)),
                                     cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def register(self):
        """The called side's REGISTER at its server (none without one)."""
        if not self.server:
            return
        scenario = "register-%s.xml" % self.name
        with open(os.path.join(self.work, scenario), "w") as f:
            f.write(REGISTER_SCENARIO.format(domain=DOMAIN, user=CALLEE, contact_port=self.port))
        reg = subprocess.run(sipp(self.core, self.work, scenario, "-m", "1", "-au", CALLEE, "-ap", CALLEE_PASSWORD,
                                  "-auth_uri", DOMAIN, "-timeout", "10s", "-timeout_error",
                                  "127.0.0.1:%d" % self.server.port),
                             cwd=self.work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if reg.returncode != 0:
            sys.exit("%s did not take the called side's registration; see %s" % (self.name, self.work))

    def reached(self):
        """The calls that have reached the called side so far, as its
        statistics (written each second) count them."""
        return int(last_stat_row(self.stat).get("TotalCallCreated", 0)) if os.path.exists(self.stat) else 0

    def reached_after(self, before, total, limit=5.0):
        """The calls that reached it since it counted `before`, once all
        `total` did or its count stood still for two of its writes (at
        most `limit` seconds)."""
        end = time.monotonic() + limit
        last, still = None, 0
        while time.monotonic() < end:
            now = self.reached() - before
            if now >= total:
                return now
            still = still + 1 if now == last else 0
            if still >= 2:
                return now
            last = now
            time.sleep(1.0)
        return self.reached() - before

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def failure_causes(path):
    """What the caller's sipp met in the calls that failed, from its error
    file (its entries follow one another, each behind its date): each kind
    of abort (an unexpected BYE, an answer such as 404 or 480 where 180 or
    200 was due, a time-out) with its count."""
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        entries = re.split(r"\d{4}-\d\d-\d\d\t\d\d:\d\d:\d\d", f.read())
    counts = {}
    for entry in entries:
        at = entry.find("Aborting call on ")
        if at < 0:
            continue
        what = entry[at + len("Aborting call on "):]
        received = re.search(r"received '([^'\r\n]*)", what)
        kind = ("an unexpected BYE" if what.startswith("an unexpected BYE") else
                "an unexpected %s" % received.group(1)[:40] if received else
                "a time-out" if "timeout" in what else what[:60])
        counts[kind] = counts.get(kind, 0) + 1
    return ", ".join("%d aborted on %s" % (n, kind) for kind, n in sorted(counts.items(), key=lambda kv: -kv[1]))


def run_step(server, rate, seconds, hold, sipp_core, work, step, callee=CALLEE):
    total = int(rate * seconds)
    stat = os.path.join(work, "stat-%s-%d.csv" % (server.name, step))
    server.resume()
    called = getattr(server, "callee", None)
    if called:
        called.register()
    reached_before = called.reached() if called else 0
    cpu0 = cpu_seconds(server.pids())
    media0 = server.media_cpu()
    # A port that was free when chosen can be taken before sipp binds it
    # (the machine is shared, rtpengine's range for one): a caller that
    # could not start, having made no call, starts again on new ports.
    for attempt in range(3):
        t0 = time.monotonic()
        # The digest's URI is the INVITE's request URI.
        cmd = sipp(sipp_core, work, "caller.xml", "-au", CALLER, "-ap", CALLER_PASSWORD, "-auth_uri",
                   "%s@%s" % (callee, DOMAIN), "-p", str(free_udp_port()), "-r",
                   str(rate), "-m", str(total), "-l", str(int(rate * (hold + 5)) + 10), "-mp", str(free_udp_port()),
                   "-trace_stat", "-stf", stat, "-fd", "1", "-timeout", "%ds" % (seconds + hold + 30),
                   "-timeout_error", "-trace_err", "-error_file",
                   os.path.join(work, "caller-%s-%d-errors.log" % (server.name, step)), "127.0.0.1:%d" % server.port)
        caller = subprocess.Popen(cmd, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(caller.pid, 0)
        caller.returncode = 0
        row = last_stat_row(stat) if os.path.exists(stat) else {}
        if int(row.get("TotalCallCreated", 0)) > 0:
            break
        print("%s: the caller made no call; starting it again" % server.name, flush=True)
        if os.path.exists(stat):
            os.remove(stat)
    wall = time.monotonic() - t0
    cpu = cpu_seconds(server.pids()) - cpu0
    media = server.media_cpu() - media0
    server.pause()
    ok = int(row.get("SuccessfulCall(C)", 0))
    failed = int(row.get("FailedCall(C)", 0))
    # A call answered by something else than the called side (its mailbox)
    # completes for the caller too: only the called side's count tells.
    reached = called.reached_after(reached_before, total) if called else total
    packets = ok * hold * 50 * 2
    causes = []
    if reached < total:
        causes.append("%d of %d calls reached the called side" % (reached, total))
    if failed:
        causes.append(failure_causes(os.path.join(work, "caller-%s-%d-errors.log" % (server.name, step))))
    return {"media_us": media / packets * 1e6 if packets else float("nan"),
        "server": server.name, "rate": rate, "ok": ok, "failed": failed,
        "retrans": int(row.get("Retransmissions(C)", 0)), "wall": wall, "cpu": cpu,
        "cpu_ms": cpu / ok * 1e3 if ok else float("nan"), "sipp_cpu": usage.ru_utime + usage.ru_stime,
        "passed": failed == 0 and ok == total and reached == total, "causes": "; ".join(c for c in causes if c),
    }


def show(r):
    print("%-9s offered %5d calls/s  done %6d  failed %5d  retrans %6d  wall %6.1fs  cpu %7.2fs "
          "(%7.2f ms/call, %3.0f %% of the core; caller sipp %3.0f %%)  media %5.2f us/packet  load %4.1f  %s" %
          (r["server"], r["rate"], r["ok"], r["failed"], r["retrans"], r["wall"], r["cpu"], r["cpu_ms"],
           100.0 * r["cpu"] / r["wall"] if r["wall"] else 0, 100.0 * r["sipp_cpu"] / r["wall"] if r["wall"] else 0,
           r["media_us"], os.getloadavg()[0], "pass" if r["passed"] else "FAIL: " + (r["causes"] or "?")),
          flush=True)


def ramp(servers, args, work, callee=CALLEE):
    """The offered rates in turn, the servers alternating in order from
    step to step; a server stops after two failed steps in a row.  Prints
    each step (a failed one with what its calls met), then the knees and
    their ratio.  True when a step failed."""
    knee = {s.name: 0 for s in servers}
    failing = {s.name: 0 for s in servers}
    any_failed = False
    step = 0
    for rate in [int(r) for r in args.rates.split(",")]:
        order = servers if step % 2 == 0 else list(reversed(servers))
        for s in order:
            if failing[s.name] >= 2:
                continue
            r = run_step(s, rate, args.seconds, args.hold, args.sipp_core, work, step, callee)
            show(r)
            if r["passed"]:
                knee[s.name] = rate
                failing[s.name] = 0
            else:
                failing[s.name] += 1
                any_failed = True
        step += 1
        if all(v >= 2 for v in failing.values()):
            break
    print("knee: " + ", ".join("%s %d calls/s" % (n, k) for n, k in knee.items()), flush=True)
    if knee.get("kamailio") and "calvorn" in knee:
        print("calvorn knee / kamailio+rtpengine knee: %.2f" % (knee["calvorn"] / knee["kamailio"]))
    return any_failed


def prepare(prefix, callee):
    """The options of the call benchmarks, checked peers and a working
    directory with the tone and the two sipp scenarios for calls to
    `callee`: (options, directory)."""
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=6)
    ap.add_argument("--seconds", type=int, default=10, help="seconds of new calls per step")
    ap.add_argument("--hold", type=int, default=30, help="seconds each call lasts after the answer")
    ap.add_argument("--rates", default="5,10,20,40,60,80,100,150,200,300")
    ap.add_argument("--sipp-core", type=int, default=7)
    ap.add_argument("--servers", default="calvorn,kamailio")
    args = ap.parse_args()
    print(LOCK_MODE, flush=True)
    require_tools(("sipp", "kamailio", "rtpengine", "taskset"))
    work = tempfile.mkdtemp(prefix=prefix)
    write_pcmu_wav(os.path.join(work, "tone.wav"))
    with open(os.path.join(work, "caller.xml"), "w") as f:
        f.write(CALLER_SCENARIO.format(domain=DOMAIN, caller=CALLER, callee=callee, offer=OFFER,
                                       audio=os.path.join(work, "tone.wav"), hold_ms=args.hold * 1000))
    with open(os.path.join(work, "callee.xml"), "w") as f:
        f.write(CALLEE_SCENARIO.format(callee=callee, offer=OFFER))
    return args, work


def main(kinds=None):
    """Runs the ramp with the servers of `kinds` (name -> class; these
    two by default).  A server with a method summary() reports after the
    ramp, while it still runs."""
    kinds = kinds or {"calvorn": CalvornCalls, "kamailio": KamailioRtpengine}
    args, work = prepare("call-setup-rate-", CALLEE)
    servers = [kinds[n](work, args.server_core) for n in args.servers.split(",")]
    callees = []
    try:
        for s in servers:
            s.start(os.path.abspath(args.build))
            if not answers_register(s.port):
                sys.exit("%s does not answer REGISTER; see %s" % (s.name, work))
            s.callee = Callee(s, work, args.sipp_core)
            callees.append(s.callee)
            s.pause()
        failed = ramp(servers, args, work)
        for s in servers:
            if hasattr(s, "summary"):
                s.resume()
                s.summary()
    finally:
        for c in callees:
            c.stop()
        for s in servers:
            s.stop()
    # A failed step's servers' logs, sipp's statistics and error files stay.
    leave_work(work, args.keep or failed)


if __name__ == "__main__":
    main()
