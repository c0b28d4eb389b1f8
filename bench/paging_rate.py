#!/usr/bin/env python3
"""A live page to 100 member phones: calvorn's paging group against Kamailio
parallel-forking the same INVITE to the same members (signalling only), in
the same run.

The members are one sipp UAS on one port that answers every INVITE at once
with 200 (SDP, PCMU) and takes the ACK and the BYE; its receive buffer is
4 MB (a hundred INVITEs reach its one socket at once, where phones would
each have their own: in the default 208 KB the kernel dropped some 45
of them, and the page waited for their retransmission); its 100 contacts
(sip:1001@... to sip:1100@...) are registered at both servers: at calvorn
each as its own extension (digest), members of the paging group 300; at
Kamailio ten at a time under the addresses 300-0 to 300-9, which its
route forks to in two stages (one transaction forks to at most 31
branches).  The caller (this script, extension 1000, digest) sends one
INVITE to 300 with a G.711 offer, answers the challenge, and sends it
again.

The time to all answered runs from the INVITE with credentials to the
server's reaction to the last member's 200: calvorn acknowledges every
member's answer itself (the page is a call of its own to each member), so
the moment is the UAS's receipt of the 100th ACK; Kamailio relays each
200 to the caller, so the moment is the caller's receipt of the 100th.
The caller then hangs up (calvorn: one BYE, and the server ends the 100
member legs; Kamailio: a BYE in each of the 100 dialogs, after their
ACKs) and the page is over when the UAS has answered 100 BYEs.  CPU per
member leg is the server's CPU time (user + system, all threads or
processes) over the whole page, set-up to teardown, divided by 100.

Both servers run on one core through taskset (calvorn with all its
threads running, as in service), the UAS and the caller on another.  The
pages come in batches, the servers taking turns from batch to batch (the
order alternating); the server not measured waits stopped.  Each figure is
reported as min, median and max over the pages of each server, and the
ratio of the medians (Kamailio's time over calvorn's: above 1 calvorn is
faster).

    python3 bench/paging_rate.py [--build DIR] [--batches N] [--pages N]
        [--server-core N] [--peer-core N] [--servers calvorn,kamailio] [--keep]

Not run by the tests: it needs kamailio and sipp (scripts/install-deps.sh
--bench), the release build (targets calvorn and calvorn_bench_accounts)
and two idle cores.
"""
import argparse
import hashlib
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "app"))
import sipp_scenarios  # noqa: E402 - the scenario pieces the tests share, from tests/app

from call_setup_rate import CalvornCalls
from kamailio_config import AUTH_DB_MODULES, AUTH_DB_PARAMS, kamailio_cfg, proxy_route_head
from register_rate import DOMAIN, Kamailio, answers_register, free_udp_port
from server_process import LOCK_MODE, add_run_arguments, cpu_seconds, leave_work, require_tools, waits_for_answer

CALLER, CALLER_PASSWORD = "1000", "pw1000"
GROUP = "300"
MEMBERS = 100

# The UAS.  Kamailio's forked INVITEs share the caller's Call-ID, which
# keys a sipp call, so one call takes any number of INVITEs, answering
# each at once in a dialog of its own (the To tag names the member from
# the request URI), logs the moment of each ACK, answers each BYE, and
# ends after ten quiet seconds.
UAS_SCENARIO = """<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="members">
  <label id="wait"/>
  <recv request="INVITE" optional="true" next="answer">
    <action><ereg regexp="^INVITE sip:([0-9]+)@" search_in="msg" check_it="true" assign_to="uri,member"/></action>
  </recv>
  <recv request="ACK" optional="true" next="wait">
    <action><gettimeofday assign_to="s,us"/><log message="ACK [$s] [$us]"/></action>
  </recv>
  <recv request="BYE" timeout="10000" ontimeout="done" next="bye"/>
  <label id="answer"/>
  <send next="wait"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_Record-Route:]
[last_From:]
[last_To:];tag=m[$member]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:[$member]@[local_ip]:[local_port]>
Content-Type: application/sdp
Content-Length: [len]

""" + sipp_scenarios.pcmu_body() + """
]]></send>
  <label id="bye"/>
  <send next="wait"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]>
    <action><log message="BYE"/></action>
  </send>
  <label id="done"/>
  <Reference variables="uri"/>
</scenario>
"""

# Kamailio: REGISTER saved unchallenged (the members' registrations are
# not measured); the caller's INVITE challenged like calvorn's.  Kamailio
# forks one transaction to at most 31 branches, so the page forks in two
# stages, both in this Kamailio: the caller's INVITE in parallel to the ten
# addresses 300-0 to 300-9 (back to itself), and each of those in parallel
# to the ten members registered under it.  In-dialog requests follow the
# recorded route.
KAMAILIO_FORK_CFG = kamailio_cfg(
    ["sl", "tm", "pv", "rr", "maxfwd", "textops", "siputils", "corex"] + AUTH_DB_MODULES, AUTH_DB_PARAMS + """request_route {{
""" + proxy_route_head() + """    if (is_method("REGISTER")) {{
        if (!save("location")) sl_reply_error();
        exit;
    }}
    if (!is_method("INVITE")) {{
        sl_send_reply("405", "Method Not Allowed");
        exit;
    }}
    if ($rU == "GROUP") {{
        if (!www_authenticate("$fd", "subscriber")) {{
            www_challenge("$fd", "0");
            exit;
        }}
        consume_credentials();
        record_route();
        $ru = "sip:GROUP-0@127.0.0.1:{port}";
BRANCHES        t_relay();
        exit;
    }}
    if ($si != "127.0.0.1" || $sp != {port}) {{
        sl_send_reply("403", "Forbidden");
        exit;
    }}
    if (!lookup("location")) {{
        sl_send_reply("404", "Not Found");
        exit;
    }}
    record_route();
    t_relay();
    exit;
}}
""", settings="max_branches=16\n", alias="DOMAIN")

SUBGROUP_SIZE = 10

OFFER = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
         "m=audio {port} RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


class CalvornPaging(CalvornCalls):
    """calvorn with the extensions 1000 to 1100 and the paging group 300
    of 1001 to 1100."""
    accounts = MEMBERS + 1  # the caller and the members
    accounts_extra = ["0", "", "", GROUP]


class KamailioFork(Kamailio):
    name = "kamailio"

    def config(self):
        branches = "".join('        append_branch("sip:%s-%d@127.0.0.1:{port}");\n' % (GROUP, k)
                           for k in range(1, MEMBERS // SUBGROUP_SIZE))
        return KAMAILIO_FORK_CFG.replace("BRANCHES", branches).replace("DOMAIN", DOMAIN).replace("GROUP", GROUP)


class Caller:
    """The caller's end of the page: a SIP UDP socket of its own."""

    def __init__(self, server, media_port):
        self.server = server
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.media_port = media_port
        self.n = 0

    def send(self, text):
        self.sock.sendto(text.replace("\n", "\r\n").encode(), ("127.0.0.1", self.server.port))

    def receive(self, until):
        """The next message (text) before the monotonic time `until`; None
        after it."""
        left = until - time.monotonic()
        if left <= 0:
            return None
        self.sock.settimeout(left)
        try:
            data, _ = self.sock.recvfrom(65536)
        except socket.timeout:
            return None
        return data.decode("latin-1")

    def invite(self, call_id, branch, auth=""):
        body = OFFER.format(port=self.media_port)
        self.send("INVITE sip:%s@%s SIP/2.0\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=%s;rport\n"
                  "From: <sip:%s@%s>;tag=c%s\nTo: <sip:%s@%s>\nCall-ID: %s\nCSeq: %d INVITE\n"
                  "Contact: <sip:%s@127.0.0.1:%d>\n%sMax-Forwards: 70\nContent-Type: application/sdp\n"
                  "Content-Length: %d\n\n" % (GROUP, DOMAIN, self.port, branch, CALLER, DOMAIN, call_id, GROUP,
                                              DOMAIN, call_id, 1 if not auth else 2, CALLER, self.port, auth,
                                              len(body)) + body.replace("\r\n", "\n"))

    def in_dialog(self, method, call_id, cseq, to, response):
        """ACK or BYE in the dialog of the 2xx `response` (to its Contact,
        along its Record-Route)."""
        contact = re.search(r"^Contact:\s*<([^>]+)>", response, re.M | re.I).group(1)
        routes = re.findall(r"^Record-Route:\s*(.+)$", response, re.M | re.I)
        route = "".join("Route: %s\n" % r.strip() for r in routes)
        self.n += 1
        self.send("%s %s SIP/2.0\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-%s-%d;rport\n%s"
                  "From: <sip:%s@%s>;tag=c%s\nTo: %s\nCall-ID: %s\nCSeq: %d %s\nMax-Forwards: 70\n"
                  "Content-Length: 0\n\n" % (method, contact, self.port, call_id, self.n, route, CALLER, DOMAIN,
                                             call_id, to, call_id, cseq, method))


def header(message, name):
    m = re.search(r"^%s:\s*(.+?)\r?$" % name, message, re.M | re.I)
    return m.group(1) if m else ""


def authorization(challenge, method, uri, user=CALLER, password=CALLER_PASSWORD):
    """The Authorization header answering a 401's WWW-Authenticate."""
    fields = dict(re.findall(r'(\w+)="?([^",]*)"?', header(challenge, "WWW-Authenticate")))
    realm, nonce = fields.get("realm", DOMAIN), fields.get("nonce", "")
    ha1 = hashlib.md5(("%s:%s:%s" % (user, realm, password)).encode()).hexdigest()
    ha2 = hashlib.md5(("%s:%s" % (method, uri)).encode()).hexdigest()
    if "auth" in fields.get("qop", "").split(","):
        cnonce, nc = "0a4f113b", "00000001"
        resp = hashlib.md5(("%s:%s:%s:%s:auth:%s" % (ha1, nonce, nc, cnonce, ha2)).encode()).hexdigest()
        extra = ', qop=auth, nc=%s, cnonce="%s"' % (nc, cnonce)
    else:
        resp = hashlib.md5(("%s:%s:%s" % (ha1, nonce, ha2)).encode()).hexdigest()
        extra = ""
    return ('Authorization: Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s", '
            'algorithm=MD5%s\n' % (user, realm, nonce, uri, resp, extra))


def answers(port, limit=120.0):
    """Waits until the server answers an OPTIONS request, whatever it says."""
    return waits_for_answer(port, lambda n, local: (
        "OPTIONS sip:%s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-probe%d;rport\r\n"
        "From: <sip:probe@%s>;tag=p%d\r\nTo: <sip:%s>\r\nCall-ID: probe%d@bench\r\nCSeq: 1 OPTIONS\r\n"
        "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n" % (DOMAIN, local, n, DOMAIN, n, DOMAIN, n)),
        lambda data: data.startswith(b"SIP/2.0 "), limit)


def register_members(server, uas_port, per_user):
    """The members' contacts at the server (not measured): each under its
    own address with digest (`per_user`), or ten at a time under the
    group's sub-addresses."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(5)
    local = sock.getsockname()[1]
    for n in range(1, MEMBERS + 1):
        user = str(int(CALLER) + n)
        aor = user if per_user else "%s-%d" % (GROUP, (n - 1) // SUBGROUP_SIZE)
        auth = ""
        for cseq in (1, 2):
            sock.sendto(("REGISTER sip:%s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-r%s-%d;rport\r\n"
                         "From: <sip:%s@%s>;tag=r%s\r\nTo: <sip:%s@%s>\r\nCall-ID: reg-%s-%s\r\n"
                         "CSeq: %d REGISTER\r\nContact: <sip:%s@127.0.0.1:%d>\r\n%sExpires: 3600\r\n"
                         "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n" %
                         (DOMAIN, local, user, cseq, aor, DOMAIN, user, aor, DOMAIN, server.name, user, cseq, user,
                          uas_port, auth.replace("\n", "\r\n"))).encode(), ("127.0.0.1", server.port))
            answer = ""
            while not re.match(r"SIP/2.0 [2-6]", answer):
                try:
                    answer = sock.recv(65536).decode("latin-1")
                except socket.timeout:
                    sys.exit("%s did not answer the REGISTER of %s" % (server.name, user))
            if answer.startswith("SIP/2.0 200"):
                break
            if not answer.startswith("SIP/2.0 401") or cseq == 2:
                sys.exit("%s refused the REGISTER of %s: %s" % (server.name, user, answer.split("\r\n")[0]))
            auth = authorization(answer, "REGISTER", "sip:%s" % DOMAIN, user, "pw" + user)
    sock.close()


class UasLog:
    """What the UAS logged since the last look: ACK moments and BYEs."""

    def __init__(self, work):
        self.work = work
        self.offset = 0

    def path(self):
        logs = [f for f in os.listdir(self.work) if f.startswith("uas_") and f.endswith("_logs.log")]
        return os.path.join(self.work, logs[0]) if logs else None

    def mark(self):
        p = self.path()
        self.offset = os.path.getsize(p) if p else 0

    def since(self):
        p = self.path()
        if not p:
            return [], 0
        with open(p) as f:
            f.seek(self.offset)
            text = f.read()
        acks = [int(s) + int(us) / 1e6 for s, us in re.findall(r"^ACK (\d+)(?:\.\d*)? (\d+)", text, re.M)]
        return acks, len(re.findall(r"^BYE", text, re.M))


def page(server, caller, uas, n, limit=30.0):
    """One page: (seconds to all answered, CPU seconds of the server over
    the page), or the text of the step that did not complete (the caller
    then hangs up what was answered, so that the next page finds its
    members free)."""
    answers = {}
    result = page_steps(server, caller, uas, n, limit, answers)
    if isinstance(result, str):
        call_id = "page-%s-%d-%d" % (server.name, os.getpid(), n)
        for to, (_, m) in answers.items():
            caller.in_dialog("BYE", call_id, 3, to, m)
        time.sleep(2)
    return result


def page_steps(server, caller, uas, n, limit, answers):
    """The steps of one page; the caller's answers (To -> moment and
    response) collect in `answers`."""
    call_id = "page-%s-%d-%d" % (server.name, os.getpid(), n)
    uas.mark()
    end = time.monotonic() + limit
    caller.invite(call_id, "z9hG4bK-%s-1" % call_id)
    challenge = None
    while challenge is None:
        m = caller.receive(end)
        if m is None:
            return "no challenge"
        if m.startswith("SIP/2.0 401"):
            challenge = m
    caller.send("ACK sip:%s@%s SIP/2.0\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-%s-1;rport\n"
                "From: <sip:%s@%s>;tag=c%s\nTo: %s\nCall-ID: %s\nCSeq: 1 ACK\nMax-Forwards: 70\n"
                "Content-Length: 0\n\n" % (GROUP, DOMAIN, caller.port, call_id, CALLER, DOMAIN, call_id,
                                           header(challenge, "To"), call_id))
    cpu0 = cpu_seconds(server.pids())
    t0 = time.time()
    caller.invite(call_id, "z9hG4bK-%s-2" % call_id, authorization(challenge, "INVITE", "sip:%s@%s" % (GROUP, DOMAIN)))
    forked = server.name == "kamailio"
    wanted = MEMBERS if forked else 1
    while len(answers) < wanted:
        m = caller.receive(end)
        if m is None:
            return "%d answers of %d" % (len(answers), wanted)
        if m.startswith("SIP/2.0 200") and "INVITE" in header(m, "CSeq"):
            to = header(m, "To")
            if to not in answers:
                answers[to] = (time.time(), m)
                caller.in_dialog("ACK", call_id, 2, to, m)
        elif re.match(r"SIP/2.0 [3-6]", m):
            return m.split("\r\n")[0]
    if forked:
        answered = max(t for t, _ in answers.values())
    else:
        while True:
            acks, _ = uas.since()
            if len(acks) >= MEMBERS:
                break
            if time.monotonic() > end:
                return "%d members answered" % len(acks)
            time.sleep(0.002)
        answered = max(acks[:MEMBERS])
    for to, (_, m) in answers.items():
        caller.in_dialog("BYE", call_id, 3, to, m)
    byes = 0
    last = ""
    while byes < len(answers):
        m = caller.receive(end)
        if m is None:
            return "%d answers to the caller's BYEs (last: %s)" % (byes, last.split("\r\n")[0])
        last = m
        if m.startswith("SIP/2.0 200") and "BYE" in header(m, "CSeq"):
            byes += 1
    while uas.since()[1] < MEMBERS:
        if time.monotonic() > end:
            return "%d member legs ended" % uas.since()[1]
        time.sleep(0.005)
    return answered - t0, cpu_seconds(server.pids()) - cpu0


def figures(values):
    return "min %8.2f  median %8.2f  max %8.2f" % (min(values), statistics.median(values), max(values))


def main():
    ap = argparse.ArgumentParser()
    add_run_arguments(ap, server_core=6)
    ap.add_argument("--batches", type=int, default=6)
    ap.add_argument("--pages", type=int, default=5, help="pages per batch")
    ap.add_argument("--peer-core", type=int, default=7)
    ap.add_argument("--servers", default="calvorn,kamailio")
    args = ap.parse_args()
    print(LOCK_MODE, flush=True)
    require_tools(("sipp", "kamailio", "taskset"))
    os.sched_setaffinity(0, {args.peer_core})
    work = tempfile.mkdtemp(prefix="paging-rate-")
    with open(os.path.join(work, "uas.xml"), "w") as f:
        f.write(UAS_SCENARIO)
    kinds = {"calvorn": CalvornPaging, "kamailio": KamailioFork}
    servers = [kinds[n](work, args.server_core) for n in args.servers.split(",")]
    uas_port = free_udp_port()
    uas = subprocess.Popen(["taskset", "-c", str(args.peer_core), "sipp", "-sf", "uas.xml", "-i", "127.0.0.1",
                            "-p", str(uas_port), "-mp", str(free_udp_port()), "-nostdin", "-trace_logs",
                            "-trace_err", "-l", "10000", "-buff_size", "4194304"],
                           cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    results = {s.name: [] for s in servers}
    callers = {}
    try:
        for s in servers:
            s.start(os.path.abspath(args.build))
            if not (answers(s.port) if s.name == "kamailio" else answers_register(s.port)):
                sys.exit("%s does not answer; see %s" % (s.name, work))
            register_members(s, uas_port, s.name == "calvorn")
            callers[s.name] = Caller(s, free_udp_port())
            s.pause()
        log = UasLog(work)
        n = 0
        for batch in range(args.batches):
            order = servers if batch % 2 == 0 else list(reversed(servers))
            for s in order:
                s.resume()
                for _ in range(args.pages):
                    n += 1
                    r = page(s, callers[s.name], log, n)
                    if isinstance(r, str):
                        print("%s: page %d did not complete: %s" % (s.name, n, r), flush=True)
                    else:
                        results[s.name].append(r)
                    # The server's last leg is gone a moment after its
                    # BYE was answered.
                    time.sleep(0.5)
                s.pause()
        medians = {}
        for name, rs in results.items():
            if not rs:
                print("%-9s no page completed" % name)
                continue
            times = [t * 1e3 for t, _ in rs]
            cpus = [c / MEMBERS * 1e3 for _, c in rs]
            medians[name] = statistics.median(times)
            print("%-9s %3d pages  to all answered (ms): %s   CPU per member leg (ms): %s" %
                  (name, len(rs), figures(times), figures(cpus)), flush=True)
        if "calvorn" in medians and "kamailio" in medians:
            print("time to all answered, kamailio / calvorn (medians): %.2f" %
                  (medians["kamailio"] / medians["calvorn"]))
    finally:
        uas.terminate()
        uas.wait()
        for s in servers:
            s.stop()
    leave_work(work, args.keep)


if __name__ == "__main__":
    main()
