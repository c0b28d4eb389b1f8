#!/usr/bin/env python3
"""Busy-lamp fan-out: one extension watched by 500 dialog subscriptions
whose state changes 20 times a second, NOTIFYs delivered per CPU-second of
the server; calvorn against Kamailio's presence and presence_dialoginfo
modules serving the same 500 subscriptions, in the same run.

The watchers are one sipp UAC that subscribes 500 times to the extension
1001 ("Event: dialog", each subscription a dialog of its own with a
contact of its own, as 500 phones would have, from the extension 1002 with
digest at calvorn) and then answers every NOTIFY with 200, logging each.
The state changes:
  calvorn: calls of 1000 (digest) to 1001, whose sipp phone rings 50 ms,
    answers, and is hung up on 50 ms later (early, confirmed, terminated
    and the lamp off again: four changes a call), five calls a second;
  Kamailio: a sipp publisher sends the same four states of one dialog as
    dialog-info PUBLISHes 50 ms apart (early, confirmed and terminated in
    one publication refreshed by its entity tag, then removed), five a
    second.
A batch runs the changes for --seconds and then waits until no NOTIFY has
come for a second; its figure is the NOTIFYs the watchers logged over the
server's CPU time (user + system, all threads or processes) in between.

Both servers run on one core through taskset (calvorn with all its
threads running, as in service; Kamailio with its own memory pools: the
Debian build offers no glibc allocator for them), the sipp peers on
another.  The batches alternate
between the servers (the order swapped from round to round); the server
not measured waits stopped.  Each figure is reported as min, median and
max over the batches of each server, and the ratio of the medians
(calvorn's NOTIFYs per CPU-second over Kamailio's: above 1 calvorn is
ahead).

    python3 bench/busy_lamp_fanout.py [--build DIR] [--rounds N]
        [--seconds S] [--watchers N] [--server-core N] [--peer-core N]
        [--servers calvorn,kamailio] [--keep]

Not run by the tests: it needs kamailio with its presence modules and sipp
(scripts/install-deps.sh --bench), the release build (targets calvorn and
calvorn_bench_accounts) and two idle cores.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

from call_setup_rate import CALLEE, CALLEE_SCENARIO, CALLER, CALLER_SCENARIO, OFFER, Callee, CalvornCalls, sipp
from kamailio_config import MAX_FORWARDS_CHECK, kamailio_cfg
from paging_rate import answers, figures
from register_rate import DOMAIN, Kamailio, answers_register, free_udp_port
from server_process import LOCK_MODE, add_run_arguments, cpu_seconds, leave_work, require_tools

WATCHED, WATCHER = CALLEE, "1002"
CALLS_PER_SECOND = 5  # four state changes each: 20 a second

# The watchers: one subscription per sipp call (challenged at calvorn),
# then every NOTIFY answered and logged (its dialog and CSeq, so that a
# retransmission counts once) until none has come for ten minutes.
SUBSCRIBE = """  <send retrans="500"><![CDATA[
SUBSCRIBE sip:{watched}@{domain} SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:{watcher}@{domain}>;tag=w[call_number]
To: <sip:{watched}@{domain}>
Call-ID: [call_id]
CSeq: {cseq} SUBSCRIBE
Contact: <sip:{watcher}-[call_number]@[local_ip]:[local_port]>
Event: dialog
Accept: application/dialog-info+xml
Expires: 3600
Max-Forwards: 70
{auth}Content-Length: 0

]]></send>
"""

WATCHER_TAIL = """  <recv response="202" optional="true" next="subscribed"/>
  <recv response="200"/>
  <label id="subscribed"/>
  <recv request="NOTIFY" timeout="600000" ontimeout="done">
    <action>
      <ereg regexp="([0-9]+)" search_in="hdr" header="CSeq:" check_it="true" assign_to="cseq"/>
      <log message="NOTIFY [call_id] [$cseq]"/>
    </action>
  </recv>
  <send next="subscribed"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <label id="done"/>
</scenario>
"""


def watcher_scenario(digest):
    head = '<?xml version="1.0" encoding="ISO-8859-1" ?>\n<scenario name="watchers">\n'
    fill = dict(watched=WATCHED, domain=DOMAIN, watcher=WATCHER)
    if not digest:
        return head + SUBSCRIBE.format(cseq=1, auth="", **fill) + WATCHER_TAIL
    return (head + SUBSCRIBE.format(cseq=1, auth="", **fill) + '  <recv response="401" auth="true"/>\n' +
            SUBSCRIBE.format(cseq=2, auth="[authentication]\n", **fill) + WATCHER_TAIL)


# calvorn's state changes: the caller without media, hanging up 50 ms
# after the answer; the phone ringing 50 ms before it answers.
CALLER_XML = CALLER_SCENARIO.replace('  <nop><action><exec rtp_stream="{audio},-1,0"/></action></nop>\n', "")
CALLEE_XML = CALLEE_SCENARIO.replace(']]></send>\n  <send retrans="500"><![CDATA[\nSIP/2.0 200 OK',
                                     ']]></send>\n  <pause milliseconds="50"/>\n'
                                     '  <send retrans="500"><![CDATA[\nSIP/2.0 200 OK', 1)

# Kamailio's state changes: one dialog's states published by the phone.
DIALOG_INFO = """<?xml version="1.0"?>
<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" version="[call_number]{step}" state="full" entity="sip:{watched}@{domain}">
<dialog id="d[call_number]" call-id="c[call_number]" local-tag="l[call_number]" remote-tag="r[call_number]" direction="recipient">
<state>{state}</state>
<remote><identity>sip:{caller}@{domain}</identity><target uri="sip:{caller}@{domain}"/></remote>
</dialog>
</dialog-info>"""

PUBLISH = """  <send retrans="500"><![CDATA[
PUBLISH sip:{watched}@{domain} SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:{watched}@{domain}>;tag=p[call_number]
To: <sip:{watched}@{domain}>
Call-ID: [call_id]
CSeq: {step} PUBLISH
Event: dialog
Expires: {expires}
{match}Max-Forwards: 70
Content-Type: application/dialog-info+xml
Content-Length: [len]

{body}
]]></send>
  <recv response="200">
    <action><ereg regexp="SIP-ETag: *([^\\r\\n]*)" search_in="msg" check_it="true" assign_to="m,etag"/></action>
  </recv>
"""


def publisher_scenario():
    steps = []
    fill = dict(watched=WATCHED, domain=DOMAIN, caller=CALLER)
    for step, state in enumerate(("early", "confirmed", "terminated"), 1):
        body = DIALOG_INFO.format(step=step, state=state, **fill)
        match = "SIP-If-Match: [$etag]\n" if step > 1 else ""
        steps.append(PUBLISH.format(step=step, expires=60, match=match, body=body, **fill))
    remove = PUBLISH.format(step=4, expires=0, match="SIP-If-Match: [$etag]\n", body="", **fill)
    remove = remove.replace("Content-Type: application/dialog-info+xml\n", "")
    steps.append(remove.replace('search_in="msg" check_it="true"', 'search_in="msg"'))
    pause = '  <pause milliseconds="50"/>\n'
    return ('<?xml version="1.0" encoding="ISO-8859-1" ?>\n<scenario name="publisher">\n' + pause.join(steps) +
            '  <Reference variables="m"/>\n</scenario>\n')


# Kamailio's presence server: publications and subscriptions in memory
# only (no database), a subscription kept when one NOTIFY times out under
# the load, PUBLISH and SUBSCRIBE each handled in a transaction.
KAMAILIO_PRESENCE_CFG = kamailio_cfg(["sl", "tm", "pv", "maxfwd", "textops", "siputils", "presence",
                                      "presence_dialoginfo"], """modparam("presence", "subs_db_mode", 0)
modparam("presence", "publ_cache", 2)
modparam("presence", "timeout_rm_subs", 0)
modparam("presence", "server_address", "sip:127.0.0.1:{port}")
request_route {{
""" + MAX_FORWARDS_CHECK + """    if (is_method("PUBLISH|SUBSCRIBE")) {{
        if (!t_newtran()) {{
            sl_reply_error();
            exit;
        }}
        if (is_method("PUBLISH")) handle_publish(); else handle_subscribe();
        t_release();
        exit;
    }}
    if (!is_method("ACK")) sl_send_reply("405", "Method Not Allowed");
    exit;
}}
""", alias=DOMAIN)


class CalvornLamp(CalvornCalls):
    """calvorn with the extensions 1000 (caller), 1001 (watched) and 1002
    (watcher).  The phone's registration and the subscriptions are made
    once and must outlast the run (by default calvorn grants a registration
    at most 360 s)."""
    accounts = 3
    settings_extra = "<max_expires>3600</max_expires><sub_expires>3600</sub_expires>"


class KamailioPresence(Kamailio):
    """Kamailio keeps each NOTIFY's transaction a while after its answer:
    at 10000 NOTIFYs a second they need far more shared memory than the
    other peers."""
    cfg = KAMAILIO_PRESENCE_CFG
    shared_mb = 1024


class NotifyLog:
    """The NOTIFYs the watchers of one server logged, each once."""

    def __init__(self, work, server):
        self.work = work
        self.prefix = "watchers-%s_" % server.name

    def count(self):
        logs = [f for f in os.listdir(self.work) if f.startswith(self.prefix) and f.endswith("_logs.log")]
        seen = set()
        for name in logs:
            with open(os.path.join(self.work, name)) as f:
                seen.update(re.findall(r"^NOTIFY .*$", f.read(), re.M))
        return len(seen)

    def settle(self, quiet=1.0, limit=60.0):
        """The count once no NOTIFY has come for `quiet` seconds (or after
        `limit` seconds)."""
        end = time.monotonic() + limit
        last, since = self.count(), time.monotonic()
        while time.monotonic() < end:
            time.sleep(0.2)
            n = self.count()
            if n != last:
                last, since = n, time.monotonic()
            elif time.monotonic() - since >= quiet:
                break
        return last


def start_watchers(server, work, core, watchers):
    """The watchers' sipp for the server: its subscriptions made, its first
    NOTIFYs in; None when they did not all come."""
    scenario = "watchers-%s.xml" % server.name
    with open(os.path.join(work, scenario), "w") as f:
        f.write(watcher_scenario(server.name == "calvorn"))
    args = ["-m", str(watchers), "-l", str(watchers), "-r", "100", "-p", str(free_udp_port()), "-trace_logs",
            "-trace_err", "-au", WATCHER, "-ap", "pw" + WATCHER,
            "-auth_uri", "%s@%s" % (WATCHED, DOMAIN), "127.0.0.1:%d" % server.port]
    proc = subprocess.Popen(sipp(core, work, scenario, *args), cwd=work, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    log = NotifyLog(work, server)
    end = time.monotonic() + 60
    while log.count() < watchers and time.monotonic() < end:
        time.sleep(0.2)
    return proc if log.count() >= watchers else None


def run_changes(server, work, core, seconds):
    """The state changes for `seconds` (sipp returns once they are done)."""
    calls = int(CALLS_PER_SECOND * seconds)
    common = ["-m", str(calls), "-r", str(CALLS_PER_SECOND), "-p", str(free_udp_port()), "-timeout",
              "%ds" % (seconds + 30), "-timeout_error", "127.0.0.1:%d" % server.port]
    if server.name == "calvorn":
        args = sipp(core, work, "caller.xml", "-au", CALLER, "-ap", "pw" + CALLER,
                    "-auth_uri", "%s@%s" % (WATCHED, DOMAIN),
                    "-mp", str(free_udp_port()), *common)
    else:
        args = sipp(core, work, "publisher.xml", *common)
    return subprocess.run(args, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=6)
    ap.add_argument("--rounds", type=int, default=4)
    ap.add_argument("--seconds", type=int, default=10, help="state changes per batch, seconds")
    ap.add_argument("--watchers", type=int, default=500)
    ap.add_argument("--peer-core", type=int, default=7)
    ap.add_argument("--servers", default="calvorn,kamailio")
    args = ap.parse_args()
    print(LOCK_MODE, flush=True)
    require_tools(("sipp", "kamailio", "taskset"))
    work = tempfile.mkdtemp(prefix="busy-lamp-")
    fill = dict(domain=DOMAIN, caller=CALLER, callee=WATCHED)
    offer = OFFER.replace("\n", "\r\n")
    with open(os.path.join(work, "caller.xml"), "w") as f:
        f.write(CALLER_XML.format(offer=offer, hold_ms=50, **fill))
    with open(os.path.join(work, "callee.xml"), "w") as f:
        f.write(CALLEE_XML.format(offer=offer, **fill))
    with open(os.path.join(work, "publisher.xml"), "w") as f:
        f.write(publisher_scenario())
    kinds = {"calvorn": CalvornLamp, "kamailio": KamailioPresence}
    servers = [kinds[n](work, args.server_core) for n in args.servers.split(",")]
    peers = []
    results = {s.name: [] for s in servers}
    try:
        for s in servers:
            s.start(os.path.abspath(args.build))
            if not (answers(s.port) if s.name == "kamailio" else answers_register(s.port)):
                sys.exit("%s does not answer; see %s" % (s.name, work))
            if s.name == "calvorn":
                # The watched phone, registered and answering.
                peers.append(Callee(s, work, args.peer_core, "calvorn"))
            watchers = start_watchers(s, work, args.peer_core, args.watchers)
            if watchers is None:
                sys.exit("%s did not take the %d subscriptions; see %s" % (s.name, args.watchers, work))
            peers.append(watchers)
            NotifyLog(work, s).settle()
            s.pause()
        logs = {s.name: NotifyLog(work, s) for s in servers}
        for round_ in range(args.rounds):
            order = servers if round_ % 2 == 0 else list(reversed(servers))
            for s in order:
                s.resume()
                n0 = logs[s.name].settle()
                cpu0 = cpu_seconds(s.pids())
                rc = run_changes(s, work, args.peer_core, args.seconds)
                n1 = logs[s.name].settle()
                cpu = cpu_seconds(s.pids()) - cpu0
                s.pause()
                notifies = n1 - n0
                changes = CALLS_PER_SECOND * args.seconds * 4
                print("%-9s round %d: %7d NOTIFYs (%.1f per watcher and change) in %6.2f CPU-s: %8.0f "
                      "NOTIFYs per CPU-second%s" % (s.name, round_ + 1, notifies,
                                                     notifies / args.watchers / changes, cpu,
                                                     notifies / cpu if cpu else 0,
                                                     "" if rc == 0 else "  (sipp exit %d)" % rc), flush=True)
                if cpu > 0 and notifies > 0:
                    results[s.name].append(notifies / cpu)
        medians = {}
        for name, rs in results.items():
            if not rs:
                print("%-9s no batch completed" % name)
                continue
            medians[name] = statistics.median(rs)
            print("%-9s %2d batches  NOTIFYs per CPU-second: %s" % (name, len(rs), figures(rs)), flush=True)
        if "calvorn" in medians and "kamailio" in medians:
            print("NOTIFYs per CPU-second, calvorn / kamailio (medians): %.2f" %
                  (medians["calvorn"] / medians["kamailio"]))
    finally:
        for p in peers:
            if isinstance(p, Callee):
                p.stop()
            else:
                p.terminate()
                p.wait()
        for s in servers:
            s.stop()
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
