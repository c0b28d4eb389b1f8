#!/usr/bin/env python3
"""The CSTA application of the CSTA tests with real calls (csta_phones.h).

  csta_phones_client.py WEB_PORT MODE CONSOLE0 CONSOLE1 CONSOLE2 CONSOLE3 [ARGS...]

It logs in over the server's web port (csta_peer.py), monitors, sends
requests and drives the baresip desk phones through their consoles (UDP,
the n-th phone's console at CONSOLEn).  Each step prints "name: ok" or
"name: FAIL <what>", values the test checks print "name: value".
"""
import base64
import calendar
import glob
import hashlib
import os
import re
import socket
import struct
import subprocess
import sys
import time
import urllib.error
import urllib.request
import wave
import xml.etree.ElementTree as ET

import loopback_ports
from tone_power import power

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from csta_peer import SESSION_NS, Conn, collapsed, error_of, has, parse, run_cases, text  # noqa: E402

PORT, MODE = int(sys.argv[1]), sys.argv[2]
CONSOLES = [int(p) for p in sys.argv[3:7]]
ARGS = sys.argv[7:]
UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")


def console(n, command):
    """Types the command into the n-th phone's console."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.sendto(command.encode(), ("127.0.0.1", CONSOLES[n]))
    s.close()


def key(n, digit):
    console(n, digit)
    time.sleep(0.2)
    console(n, "\x04")
    time.sleep(0.2)


def session(user, password, domain="pbx.example"):
    c = Conn(PORT)
    root = c.login(user, password, domain)
    if root.tag != "StartApplicationSessionPosResponse":
        raise AssertionError("login of %s: %s" % (user, error_of(root)))
    c.session = text(root, "sessionID")
    return c


def renew(c):
    """A session lasts a minute at most: the steps of a long run renew it."""
    root = c.call("ResetApplicationSessionTimer", "<sessionID>%s</sessionID>" % c.session, SESSION_NS)
    if root.tag != "ResetApplicationSessionTimerPosResponse":
        raise AssertionError("renewal: %s" % error_of(root))


def until(check, seconds=20):
    """The first true value of check() within the seconds, polled."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got = check()
        if got:
            return got
        time.sleep(0.3)
    return None


def active_calls(c, device):
    """The call items that MonitorStart with reportStatus lists (the monitor
    is stopped again)."""
    root = c.monitor(device, "TRUE")
    c.call("MonitorStop", "<monitorCrossRefID>%s</monitorCrossRefID>" % text(root, "monitorCrossRefID"), SESSION_NS)
    calls = root.find("activeCalls")
    return None if calls is None else [e.text for e in calls]


def rest(path, body):
    """A POST of the JSON body as the system administrator ("admin",
    "admin-pw"); the answer's body."""
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (PORT, path), data=body.encode(), method="POST")
    request.add_header("Authorization", "Basic " + base64.b64encode(b"admin:admin-pw").decode())
    request.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(request, timeout=20) as answer:
        return answer.read().decode()


def account_setting(account, name, value):
    return rest("/rest/domain/pbx.example/user_settings/%s" % account, '{"%s":"%s"}' % (name, value))


def monitors(c, *devices):
    """Monitor ids of the devices, by device."""
    ids = {}
    for d in devices:
        root = c.monitor(d)
        if root.tag != "MonitorStartResponse":
            raise AssertionError("monitor of %s: %s" % (d, error_of(root)))
        ids[d] = text(root, "monitorCrossRefID")
    return ids


def event_of(c, monitor, name):
    """The first kept event of that name for the monitor (None when none)."""
    for e in map(parse, c.events):
        if e.tag == name and text(e, "monitorCrossRefID") == monitor:
            return e
    return None


def expect_sequence(c, monitor, wanted, what):
    got = c.sequence(monitor)
    if collapsed(got) != wanted:
        return "%s: %s" % (what, got)
    for once in ("DeliveredEvent", "EstablishedEvent"):
        if got.count(once) > 1:
            return "%s: %s more than once: %s" % (what, once, got)
    return None


def connection(call_id, device):
    return "<callID>%s</callID><deviceID>%s</deviceID>" % (call_id, device)


def rest_get(path):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (PORT, path))
    request.add_header("Authorization", "Basic " + base64.b64encode(b"admin:admin-pw").decode())
    with urllib.request.urlopen(request, timeout=20) as answer:
        return answer.read().decode()


# ---- what a phone heard: the tones of the recordings in its folder ----

def samples_so_far(f):
    """The samples a recording of a call still going on holds so far: its
    header gives no length until the call ends, so all after the "data"
    chunk's head counts."""
    with open(f, "rb") as data:
        raw = data.read()
    at = raw.find(b"data")
    if at < 0:
        return ()
    raw = raw[at + 8:]
    return struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2])


def tones(folder, candidates, live=False):
    """The tone that dominates each half second of the decoded recordings
    in the folder (one after the other); 0 where none does.  `live` reads
    the recordings of calls that have not ended too."""
    out = []
    for f in sorted(glob.glob(os.path.join(folder, "*-dec.wav"))):
        if live:
            samples = samples_so_far(f)
        else:
            try:
                w = wave.open(f)
            except (wave.Error, EOFError):  # a call's file not written yet
                continue
            samples = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
        n = len(samples)
        for at in range(0, n - 3999, 4000):
            p = [power(samples[at:at + 4000], hz) for hz in candidates]
            best = max(range(len(candidates)), key=lambda i: p[i])
            alone = p[best] > 1e10 and all(p[best] > 10 * q for i, q in enumerate(p) if i != best)
            out.append(candidates[best] if alone else 0)
    return out


def runs(heard, wanted, windows=3):
    """Whether `heard` holds runs of at least `windows` of each wanted tone,
    in that order."""
    next_tone, run = 0, 0
    for hz in heard:
        if next_tone == len(wanted):
            break
        run = run + 1 if hz == wanted[next_tone] else 0
        if run == windows:
            next_tone, run = next_tone + 1, 0
    return next_tone == len(wanted)


def hearing(wanted, seconds=20):
    """Waits until each (folder, candidates, heard) of `wanted` holds:
    heard(the tones of the folder's recordings so far) is true.  The checks
    after the call read the whole recordings; this only ends the talk once
    there is something to check."""
    return until(lambda: all(heard(tones(folder, candidates, True)) for folder, candidates, heard in wanted), seconds)


def empty_folder(folder):
    for f in os.listdir(folder):
        os.remove(os.path.join(folder, f))


def print_value(name, value):
    print("%s: %s" % (name, value), flush=True)


# ---- monitors: device information, reportStatus, DTMF events ----

def device_information():
    c = session("40", "web40")
    root = c.call("GetLogicalDeviceInformation", "<device>40@pbx.example</device>")
    devices = [e.text for e in root.find("otherPhysicalDeviceList")]
    if text(root, "hasPhysicalElement") != "true" or text(root, "appearanceAddressable") != "true":
        return "40 with its phone: %s" % devices
    for d in devices:
        address, _, instance = d.partition(";instance=")
        if address == "40@pbx.example" and UUID.match(instance):
            return None
    return "no bare UUID: %s" % devices


def report_status():
    c = session("40", "web40")
    console(0, "/dial sip:41@pbx.example\n")
    calls = until(lambda: active_calls(c, "41"))
    if not calls or len(calls) != 1:
        return "41's calls while talking: %s" % calls
    print_value("leg of 41", calls[0])
    plain = c.monitor("41")
    if plain.find("activeCalls") is not None:
        return "activeCalls without reportStatus"
    console(0, "/hangup\n")
    if until(lambda: active_calls(c, "41") == []) is None:
        return "41's call does not end"
    return None


def listed(c, device):
    """Starts the session's monitor of the device with reportStatus until it
    lists one call (each start replaces the last); that call."""
    def one():
        calls = c.monitor(device, "TRUE").find("activeCalls")
        return calls[0].text if calls is not None and len(calls) == 1 else None
    return until(one)


def dtmf_events():
    first, second = session("40", "web40"), session("cti", "cti-secret")
    if second.monitor("500").tag != "MonitorStartResponse":
        return "monitor of 500"
    console(0, "/dial sip:500@pbx.example\n")
    call = listed(first, "500")
    if not call:
        return "500's call not listed"
    time.sleep(1)
    key(0, "5")
    for name, c in (("40", first), ("cti", second)):
        event = c.event("DtmfDetectedEvent")
        if event is None:
            return "no DtmfDetectedEvent for %s" % name
        if text(event, "overConnection/callID") != call or text(event, "dtmfChar") != "5" or \
                text(event, "overConnection/deviceID") != "500":
            return "%s: %s" % (name, [(e.tag, e.text) for e in event.iter()])
    key(0, "7")
    for name, c in (("40", first), ("cti", second)):
        c.drain(2)
        more = [x for x in c.events if parse(x).tag == "DtmfDetectedEvent"]
        if more:
            return "%s: an event for the digit that completed a pattern: %s" % (name, more)
    console(0, "/hangup\n")
    return None


# ---- events: the dialog states of a call, a trunk caller, DND, IVR nodes ----

def call_events():
    c = session("40", "web40")
    m = monitors(c, "40", "41")
    console(0, "/dial sip:41@pbx.example\n")
    if not c.wait(has(m["41"], "DeliveredEvent")):
        return "41 does not ring"
    console(1, "/accept\n")
    if not c.wait(lambda e: has(m["40"], "EstablishedEvent")(e) and has(m["41"], "EstablishedEvent")(e)):
        return "not established: %s" % c.sequence(m["41"])
    time.sleep(1)
    console(1, "/hold\n")
    if not c.wait(has(m["41"], "HeldEvent")):
        return "no HeldEvent: %s" % c.sequence(m["41"])
    time.sleep(1)
    console(1, "/resume\n")
    if not c.wait(has(m["41"], "RetrievedEvent")):
        return "no RetrievedEvent: %s" % c.sequence(m["41"])
    time.sleep(1)
    console(0, "/hangup\n")
    if not c.wait(lambda e: has(m["40"], "ConnectionClearedEvent")(e) and has(m["41"], "ConnectionClearedEvent")(e)):
        return "not cleared"
    c.drain(1)
    originated = event_of(c, m["40"], "OriginatedEvent")
    if (text(originated, "callingDevice/deviceIdentifier"), text(originated, "calledDevice/deviceIdentifier")) != \
            ("40", "41"):
        return "40's OriginatedEvent devices"
    return expect_sequence(c, m["40"], ["OriginatedEvent", "DeliveredEvent", "EstablishedEvent",
                                        "ConnectionClearedEvent"], "40") or \
        expect_sequence(c, m["41"], ["DeliveredEvent", "EstablishedEvent", "HeldEvent", "RetrievedEvent",
                                     "ConnectionClearedEvent"], "41")


def trunk_caller():
    """ARGS[0] runs the provider's caller to 41, ARGS[1] is its number in the
    domain's dialling form."""
    c = session("40", "web40")
    m = monitors(c, "41")
    caller = subprocess.Popen(ARGS[0], shell=True, stdout=subprocess.PIPE)
    delivered = c.wait(lambda e: event_of(c, m["41"], "DeliveredEvent"))
    if delivered is None:
        return "no DeliveredEvent"
    console(1, "/accept\n")
    if caller.communicate(timeout=60)[0].strip() != b"0":
        return "the caller failed"
    calling = text(delivered, "callingDevice/deviceIdentifier")
    return None if calling == ARGS[1] else "callingDevice %s" % calling


def do_not_disturb():
    c = session("40", "web40")
    m = monitors(c, "40", "41")
    account_setting("41", "dnd", "true")
    c.drain(1)
    c.events = []
    console(0, "/dial sip:41@pbx.example\n")
    time.sleep(2)
    probe = session("cti", "cti-secret")
    if until(lambda: active_calls(probe, "40") == []) is None:
        return "40's call to 41 in DND does not end"
    console(1, "/dial sip:40@pbx.example\n")
    if not c.wait(has(m["40"], "EstablishedEvent")):
        return "41's call to 40 not established: %s" % c.sequence(m["40"])
    time.sleep(1)
    console(1, "/hangup\n")
    c.wait(has(m["40"], "ConnectionClearedEvent"))
    c.drain(1)
    account_setting("41", "dnd", "false")
    got = c.sequence(m["41"])
    return None if got == [] else "41 in DND: %s" % got


def ivr_node():
    c = session("40", "web40")
    m = monitors(c, "500")
    console(0, "/dial sip:500@pbx.example\n")
    if not c.wait(has(m["500"], "EstablishedEvent")):
        return "not established: %s" % c.sequence(m["500"])
    time.sleep(1)
    console(0, "/hangup\n")
    if not c.wait(has(m["500"], "ConnectionClearedEvent")):
        return "not cleared: %s" % c.sequence(m["500"])
    delivered = event_of(c, m["500"], "DeliveredEvent")
    if text(delivered, "calledDevice/deviceIdentifier") != "500":
        return "calledDevice %s" % text(delivered, "calledDevice/deviceIdentifier")
    return expect_sequence(c, m["500"], ["DeliveredEvent", "EstablishedEvent", "ConnectionClearedEvent"], "500")


def ivr_node_csta_mode():
    """ARGS[2]: the folder of 40's recordings, emptied first."""
    c = session("40", "web40")
    m = monitors(c, "500")
    account_setting("500", "csta", "true")
    for f in os.listdir(ARGS[2]):
        os.remove(os.path.join(ARGS[2], f))
    console(0, "/dial sip:500@pbx.example\n")
    delivered = c.wait(lambda e: event_of(c, m["500"], "DeliveredEvent"))
    if delivered is None:
        return "no DeliveredEvent"
    c.drain(3)
    if event_of(c, m["500"], "EstablishedEvent") is not None:
        return "answered without AnswerCall"
    answer = c.call("AnswerCall", "<callToBeAnswered>%s</callToBeAnswered>"
                    % connection(text(delivered, "connection/callID"), "500"))
    if answer.tag != "AnswerCallResponse":
        return "AnswerCall: %s" % error_of(answer)
    if not c.wait(has(m["500"], "EstablishedEvent")):
        return "not established after AnswerCall"
    print_value("answered", "yes")
    # The test checks that 40 heard the node's prompt: four half seconds
    # of it and one more.
    hearing([(ARGS[2], [600, 1000, 440], lambda heard: heard.count(600) >= 5)])
    console(0, "/hangup\n")
    c.wait(has(m["500"], "ConnectionClearedEvent"))
    return None


# ---- control: call control on calls that exist ----
# ARGS[0]: the server's folder, where phone_<extension>/rec holds what each
# phone decoded.  Tones: 40 1000 Hz, 41 440 Hz, 42 800 Hz, music 700 Hz.

def rec(extension):
    return os.path.join(ARGS[0], "phone_" + extension, "rec")


def established(extension, peer=""):
    """The calls (with the peer) the extension's phone log says it took."""
    with open(os.path.join(ARGS[0], "phone_%s.log" % extension), errors="replace") as log:
        return log.read().count("Call established" + (": " + peer if peer else ""))


def refused(root, value, what):
    got = error_of(root)
    return None if got == value else "%s: %s instead of %s" % (what, got or root.tag, value)


def request(c, name, inner, response, what):
    root = c.call(name, inner)
    return None if root.tag == response else "%s: %s" % (what, error_of(root) or root.tag)


def cid_of(c, monitor, name, skip=()):
    """The callID of the first kept event of that name for the monitor,
    other than those in `skip`."""
    for e in map(parse, c.events):
        if e.tag == name and text(e, "monitorCrossRefID") == monitor:
            for path in ("connection/callID", "establishedConnection/callID", "originatedConnection/callID"):
                cid = text(e, path)
                if cid and cid not in skip:
                    return cid
    return None


class Control:
    """40's session, monitoring 40, 41 and 42; the call of 40 to 41 that
    the first step sets up, answered on 41's baresip phone."""
    c = None
    m = None
    leg41 = None


def answer_call():
    """41 rings on its baresip phone and on the sipp of the test (its
    second registration; one dialog of 41 for the call); AnswerCall asks
    both to answer ("talk"), and the baresip phone then takes the call."""
    Control.c = c = session("40", "web40")
    Control.m = m = monitors(c, "40", "41", "42")

    def phones_of_41():
        root = c.call("GetLogicalDeviceInformation", "<device>41</device>")
        return len(root.find("otherPhysicalDeviceList")) == 2
    if not until(phones_of_41):
        return "41 has not two registrations"
    console(0, "/dial sip:41@pbx.example\n")
    if not c.wait(has(m["41"], "DeliveredEvent")):
        return "41 does not ring: %s" % c.sequence(m["41"])
    time.sleep(1)
    ringing = cid_of(c, m["41"], "DeliveredEvent")
    fault = request(c, "AnswerCall", "<callToBeAnswered>%s</callToBeAnswered>" % connection(ringing, "41"),
                    "AnswerCallResponse", "AnswerCall")
    if fault:
        return fault
    time.sleep(2)
    console(1, "/accept\n")
    if not c.wait(has(m["41"], "EstablishedEvent")):
        return "41 does not answer"
    Control.leg41 = cid_of(c, m["41"], "EstablishedEvent")
    # ARGS[1] removes the second registration: 41 rings on its baresip
    # phone alone from now on.
    unregistered = subprocess.run(ARGS[1], shell=True, stdout=subprocess.PIPE, timeout=60).stdout.strip()
    return None if unregistered == b"0" else "the second registration stays"


def hold_call():
    """HoldCall twice on 41's leg: held (40 hears the music), then taken
    back (the tones flow both ways again)."""
    c, m = Control.c, Control.m
    def step(wanted):
        """Lasts until 40 has heard what the step gives it (the check after
        the call reads the whole recordings)."""
        hearing([(rec("40"), [440, 700, 1000], lambda heard: runs(heard, wanted))])
    step([440])
    leg = connection(Control.leg41, "41")
    fault = request(c, "HoldCall", "<callToBeHeld>%s</callToBeHeld>" % leg, "HoldCallResponse", "first hold")
    if fault or not c.wait(has(m["41"], "HeldEvent")):
        return fault or "no HeldEvent"
    step([440, 700])
    fault = request(c, "HoldCall", "<callToBeHeld>%s</callToBeHeld>" % leg, "HoldCallResponse", "second hold")
    if fault or not c.wait(has(m["41"], "RetrievedEvent")):
        return fault or "no RetrievedEvent"
    step([440, 700, 440])
    hearing([(rec("41"), [440, 700, 1000], lambda heard: heard.count(1000) >= 8)])
    return None


def retrieve_call():
    c, m = Control.c, Control.m
    leg = connection(Control.leg41, "41")
    fault = request(c, "HoldCall", "<callToBeHeld>%s</callToBeHeld>" % leg, "HoldCallResponse", "hold")
    if fault or not c.wait(has(m["41"], "HeldEvent", 2)):
        return fault or "no HeldEvent"
    fault = request(c, "RetrieveCall", "<callToBeRetrieved>%s</callToBeRetrieved>" % leg, "RetrieveCallResponse",
                    "retrieve")
    if fault or not c.wait(has(m["41"], "RetrievedEvent", 2)):
        return fault or "no RetrievedEvent"
    return None


def clear_connection():
    c, m = Control.c, Control.m
    fault = request(c, "ClearConnection", "<connectionToBeCleared>%s</connectionToBeCleared>"
                    % connection(Control.leg41, "41"), "ClearConnectionResponse", "clear")
    if fault or not c.wait(lambda e: has(m["40"], "ConnectionClearedEvent")(e) and
                           has(m["41"], "ConnectionClearedEvent")(e)):
        return fault or "not cleared"
    probe = session("cti", "cti-secret")
    if until(lambda: active_calls(probe, "40") == [] and active_calls(probe, "41") == []) is None:
        return "legs left"
    # What the phones heard in this first call of theirs (the recordings
    # are whole once it has ended): 40 the music between 41's tone, 41
    # 40's tone (nothing reaches it while held, which its recording skips).
    def whole():
        return runs(tones(rec("40"), [440, 700, 1000]), [440, 700, 440]) and \
            tones(rec("41"), [440, 700, 1000]).count(1000) >= 8
    until(whole, 10)
    heard40 = tones(rec("40"), [440, 700, 1000])
    if not runs(heard40, [440, 700, 440]):
        return "40 heard %s" % heard40
    heard41 = tones(rec("41"), [440, 700, 1000])
    return None if heard41.count(1000) >= 8 else "41 heard %s" % heard41


def alternate_and_reconnect():
    """41 and then 42 call 40: 40 holds the first, alternates (the second
    held, the first taken back), then reconnects (the first ends, the
    second is taken back)."""
    c, m = Control.c, Control.m
    c.events = []
    console(1, "/dial sip:40@pbx.example\n")
    if not c.wait(has(m["40"], "EstablishedEvent")):
        return "41's call to 40"
    first = cid_of(c, m["40"], "EstablishedEvent")
    time.sleep(1)
    console(2, "/dial sip:40@pbx.example\n")
    if not c.wait(has(m["40"], "EstablishedEvent", 2)):
        return "42's call to 40"
    second = cid_of(c, m["40"], "EstablishedEvent", [first])
    pair = "<heldCall>%s</heldCall><activeCall>%s</activeCall>"
    fault = request(c, "HoldCall", "<callToBeHeld>%s</callToBeHeld>" % connection(first, "40"),
                    "HoldCallResponse", "hold of the first")
    if fault or not c.wait(has(m["40"], "HeldEvent")):
        return fault or "first not held"
    fault = request(c, "AlternateCall", pair % (connection(first, "40"), connection(second, "40")),
                    "AlternateCallResponse", "alternate")
    if fault or not c.wait(lambda e: has(m["40"], "HeldEvent", 2)(e) and has(m["40"], "RetrievedEvent")(e)):
        return fault or "alternate: %s" % c.sequence(m["40"])
    fault = request(c, "ReconnectCall", pair % (connection(second, "40"), connection(first, "40")),
                    "ReconnectCallResponse", "reconnect")
    if fault or not c.wait(lambda e: has(m["40"], "ConnectionClearedEvent")(e) and
                           has(m["40"], "RetrievedEvent", 2)(e)):
        return fault or "reconnect: %s" % c.sequence(m["40"])
    by_call = {}
    for e in map(parse, c.events):
        if text(e, "monitorCrossRefID") == m["40"]:
            cid = next((x.text for x in e.iter("callID")), None)
            by_call.setdefault(cid, []).append(e.tag)
    if collapsed(by_call.get(first, []))[-3:] != ["HeldEvent", "RetrievedEvent", "ConnectionClearedEvent"] or \
            collapsed(by_call.get(second, []))[-2:] != ["HeldEvent", "RetrievedEvent"]:
        return "events by call: %s" % by_call
    console(2, "/hangup\n")
    c.wait(has(m["40"], "ConnectionClearedEvent", 2))
    return None


def deflect_call():
    """40's call rings at 41 and is deflected to 42, which talks to 40."""
    c, m = Control.c, Control.m
    c.events = []
    empty_folder(rec("42"))
    console(0, "/dial sip:41@pbx.example\n")
    if not c.wait(has(m["41"], "DeliveredEvent")):
        return "41 does not ring"
    ringing = cid_of(c, m["41"], "DeliveredEvent")
    fault = request(c, "DeflectCall", "<callToBeDiverted>%s</callToBeDiverted><newDestination>42</newDestination>"
                    % connection(ringing, "41"), "DeflectCallResponse", "deflect")
    if fault or not c.wait(has(m["42"], "EstablishedEvent")):
        return fault or "42 does not answer: %s" % c.sequence(m["42"])
    hearing([(rec("42"), [440, 800, 1000], lambda heard: runs(heard, [1000]))])
    console(0, "/hangup\n")
    c.wait(has(m["42"], "ConnectionClearedEvent"))
    # The recording is whole once the call has ended.
    if until(lambda: runs(tones(rec("42"), [440, 800, 1000]), [1000]), 10):
        return None
    return "42 heard %s" % tones(rec("42"), [440, 800, 1000])


def deflect_refusals():
    """A call of one leg (40 at IVR node 500) cannot be deflected; an empty
    destination is refused before anything is touched."""
    c, m = Control.c, Control.m
    c.events = []
    console(0, "/dial sip:500@pbx.example\n")
    if not c.wait(has(m["40"], "EstablishedEvent")):
        return "40's call to 500"
    leg = cid_of(c, m["40"], "EstablishedEvent")
    for destination, value in (("42", "invalidCallID"), ("", "invalidCalledDeviceID")):
        fault = refused(c.call("DeflectCall", "<callToBeDiverted>%s</callToBeDiverted><newDestination>%s"
                               "</newDestination>" % (connection(leg, "40"), destination)), value, destination)
        if fault:
            return fault
    probe = session("cti", "cti-secret")
    if active_calls(probe, "40") != [leg]:
        return "40's call changed: %s" % active_calls(probe, "40")
    console(0, "/hangup\n")
    return None


# ---- origination: MakeCall, ConsultationCall, transfers, refusals, rights ----
# ARGS[0]: the server's folder.  Every phone answers by itself.

def make_call(c, calling, called, auto=None, private=""):
    inner = "<callingDevice>%s</callingDevice><calledDirectoryNumber>%s</calledDirectoryNumber>" % (calling, called)
    if auto is not None:
        inner += "<autoOriginate>%s</autoOriginate>" % auto
    return c.call("MakeCall", inner + private)


def calls_in_memory():
    """The number of call objects, from the memory report."""
    report = rest_get("/rest/system/stats?type=memory")
    at = report.index('"calls":')
    return int(re.search(r'"size":(\d+)', report[at:]).group(1))


def talking(c, m, extension):
    """Waits for the extension's EstablishedEvent; its callID."""
    if not c.wait(has(m[extension], "EstablishedEvent")):
        return None
    return cid_of(c, m[extension], "EstablishedEvent")


def make_call_without_prompt():
    """40's phone rings and answers, then 41; the callID is the Call-ID of
    40's leg in the call (as 40's monitor reports it)."""
    c = session("40", "web40")
    m = monitors(c, "40", "41")
    root = make_call(c, "40@pbx.example", "41", "DoNotPrompt")
    if root.tag != "MakeCallResponse":
        return "MakeCall: %s" % error_of(root)
    if text(root, "callingDevice/deviceID") != "40":
        return "deviceID %s" % text(root, "callingDevice/deviceID")
    if not talking(c, m, "41"):
        return "41 does not answer: %s" % c.sequence(m["41"])
    cid = text(root, "callingDevice/callID")
    reported = c.wait(lambda events: [e.tag for e in events if text(e, "monitorCrossRefID") == m["40"] and
                                      cid in [x.text for x in e.iter("callID")]])
    print_value("40 reported", reported)
    console(0, "/hangup\n")
    c.wait(has(m["41"], "ConnectionClearedEvent"))
    return None if reported else "callID %s, 40's events %s" % (cid, c.sequence(m["40"]))


def make_call_with_prompt():
    """40 hears the click-to-dial prompt and keys 1; then 41 rings."""
    c = session("40", "web40")
    m = monitors(c, "41")
    root = make_call(c, "40", "41")
    if root.tag != "MakeCallResponse":
        return "MakeCall: %s" % error_of(root)
    time.sleep(4)
    if c.wait(has(m["41"], "DeliveredEvent"), 1):
        return "41 rings before the key"
    key(0, "1")
    if not talking(c, m, "41"):
        return "41 does not answer after the key: %s" % c.sequence(m["41"])
    console(0, "/hangup\n")
    c.wait(has(m["41"], "ConnectionClearedEvent"))
    return None


def make_call_refused_and_from_a_node():
    """43 has no phone: "invalidDeviceState" and no call object; the domain
    calls from IVR node 500, which needs none: 41 rings."""
    before = calls_in_memory()
    fault = refused(make_call(session("43", "web43"), "43", "41"), "invalidDeviceState", "43 without a phone")
    if fault:
        return fault
    if calls_in_memory() != before:
        return "a call object for 43"
    c = session("cti", "cti-secret")
    answers = established("41", "sip:500@")
    root = make_call(c, "500", "41")
    if root.tag != "MakeCallResponse":
        return "MakeCall from 500: %s" % error_of(root)
    # 41's phone answers the node (the test reads its log); the node's
    # call is listed until 41 hangs up.
    if not listed(c, "500"):
        return "no call of the node"
    until(lambda: established("41", "sip:500@") > answers)
    console(1, "/hangup\n")
    return None if until(lambda: active_calls(c, "500") == []) else "the node's call stays"


def legs_of(probe, extension, count):
    """The Call-IDs of the extension's legs once it has `count` of them."""
    return until(lambda: (lambda calls: calls if calls is not None and len(calls) == count else None)(
        active_calls(probe, extension)))


def each_heard(first, second, hz_first, hz_second, live=False):
    """What the two phones heard, when each heard the other's tone in four
    half seconds; None before."""
    a, b = tones(rec(first), [440, 800, 1000], live), tones(rec(second), [440, 800, 1000], live)
    return None if a.count(hz_second) < 4 or b.count(hz_first) < 4 else (a, b)


def talk(first, second, hz_first, hz_second):
    """Lets the two phones talk until each has heard the other."""
    until(lambda: each_heard(first, second, hz_first, hz_second, True))


def heard_each_other(first, second, hz_first, hz_second):
    # The recordings are whole once their calls have ended.
    if until(lambda: each_heard(first, second, hz_first, hz_second), 10):
        return None
    a, b = tones(rec(first), [440, 800, 1000]), tones(rec(second), [440, 800, 1000])
    return "%s heard %s, %s heard %s" % (first, a, second, b)


# The tone each desk phone sends.
TONES = {"40": 1000, "41": 440, "42": 800}


def moved_to_42(c, m, probe, gone, stays):
    """After a transfer: 42 answers and the legs of `gone` go; four seconds
    later `stays` hangs up; None when 42 and `stays` heard each other."""
    if not talking(c, m, "42"):
        return "42 does not answer: %s" % c.sequence(m["42"])
    if until(lambda: active_calls(probe, gone) == []) is None:
        return "%s's leg stays" % gone
    talk(stays, "42", TONES[stays], TONES["42"])
    console(int(stays) - 40, "/hangup\n")
    c.wait(has(m["42"], "ConnectionClearedEvent"))
    return heard_each_other(stays, "42", TONES[stays], TONES["42"])


def consultation_and_transfer():
    """40 talks to 41, consults 42 (41 held), then transfers: 41 talks to
    42 and 40's legs are gone."""
    for e in ("41", "42"):
        empty_folder(rec(e))
    c = session("40", "web40")
    m = monitors(c, "40", "41", "42")
    probe = session("cti", "cti-secret")
    console(0, "/dial sip:41@pbx.example\n")
    if not talking(c, m, "41"):
        return "40's call to 41"
    first = legs_of(probe, "40", 1)
    root = c.call("ConsultationCall", "<existingCall>%s</existingCall><consultedDevice>42</consultedDevice>"
                  % connection(first[0], "40"))
    if root.tag != "ConsultationCallResponse" or text(root, "initiatedCall/deviceID") != "40":
        return "ConsultationCall: %s" % (error_of(root) or root.tag)
    if not c.wait(has(m["40"], "HeldEvent")) or not talking(c, m, "42"):
        return "consultation: 40 %s, 42 %s" % (c.sequence(m["40"]), c.sequence(m["42"]))
    both = legs_of(probe, "40", 2)
    if not both:
        return "40 has not two calls"
    second = [x for x in both if x != first[0]][0]
    fault = request(c, "TransferCall", "<heldCall>%s</heldCall><activeCall>%s</activeCall>"
                    % (connection(first[0], "40"), connection(second, "40")), "TransferCallResponse", "transfer")
    if fault:
        return fault
    if until(lambda: active_calls(probe, "40") == []) is None:
        return "40's legs stay: %s" % active_calls(probe, "40")
    talk("41", "42", 440, 800)
    console(1, "/hangup\n")
    c.wait(has(m["42"], "ConnectionClearedEvent", 2))
    return heard_each_other("41", "42", 440, 800)


def single_step_transfer():
    """40's call with 41 is sent on to 42: 41 talks to 42."""
    for e in ("41", "42"):
        empty_folder(rec(e))
    c = session("40", "web40")
    m = monitors(c, "41", "42")
    probe = session("cti", "cti-secret")
    console(0, "/dial sip:41@pbx.example\n")
    if not talking(c, m, "41"):
        return "40's call to 41"
    leg = legs_of(probe, "40", 1)[0]
    root = c.call("SingleStepTransferCall", "<activeCall>%s</activeCall><transferredTo>42@pbx.example"
                  "</transferredTo>" % connection(leg, "40"))
    if root.tag != "SingleStepTransferCallResponse" or text(root, "transferredCall/deviceID") != "42":
        return "SingleStepTransferCall: %s" % (error_of(root) or root.tag)
    return moved_to_42(c, m, probe, "40", "41")


def refusals_rights_and_domains():
    """With 40 talking to 41: refusals that change nothing; 43 may not
    clear the call, b.example cannot find it, the domain-level session
    clears it.  b.example's monitor hears nothing of pbx.example."""
    c = session("40", "web40")
    m = monitors(c, "41")
    b = session("40", "webb40", "b.example")
    monitors(b, "40")
    probe = session("cti", "cti-secret")
    console(0, "/dial sip:41@pbx.example\n")
    if not talking(c, m, "41"):
        return "40's call to 41"
    leg = legs_of(probe, "40", 1)[0]
    mine = connection(leg, "40")
    for name, inner, value in (
            ("ClearConnection", "<connectionToBeCleared>%s</connectionToBeCleared>" % connection("no@pbx", "40"),
             "invalidCallID"),
            ("HoldCall", "<callToBeHeld>%s</callToBeHeld>" % connection(leg, "99"), "invalidCallID"),
            ("AnswerCall", "<callToBeAnswered>%s</callToBeAnswered>" % connection(leg, "99"), "invalidDeviceID"),
            ("SingleStepTransferCall", "<activeCall>%s</activeCall><transferredTo></transferredTo>" % mine,
             "invalidCalledDeviceID"),
            ("DeflectCall", "<callToBeDiverted>%s</callToBeDiverted><newDestination/>" % mine,
             "invalidCalledDeviceID"),
            ("TransferCall", "<heldCall>%s</heldCall><activeCall>%s</activeCall>" % (connection("no@pbx", "40"), mine),
             "invalidCallID")):
        fault = refused(c.call(name, inner), value, name)
        if fault:
            return fault
    clear = "<connectionToBeCleared>%s</connectionToBeCleared>"
    stranger = session("43", "web43")
    for device in ("40", "43"):
        fault = refused(stranger.call("ClearConnection", clear % connection(leg, device)), "privilegeViolation",
                        "43 naming " + device)
        if fault:
            return fault
    fault = refused(b.call("ClearConnection", clear % mine), "invalidCallID", "b.example")
    if fault:
        return fault
    if active_calls(probe, "40") != [leg]:
        return "the call changed: %s" % active_calls(probe, "40")
    fault = request(probe, "ClearConnection", clear % mine, "ClearConnectionResponse", "domain-level clear")
    if fault:
        return fault
    if until(lambda: active_calls(probe, "40") == []) is None:
        return "not cleared"
    b.drain(1)
    return None if b.events == [] else "b.example heard %s" % [parse(x).tag for x in b.events]


# ---- features: DND, forwarding, message waiting, registrations, agent and
# presence states, PlayMessage, rights ----
# ARGS[0]: the server's folder; ARGS[1]: its SIP port.

def feature(c, name, device, inner=""):
    return c.call(name, "<device>%s</device>%s" % (device, inner))


def set_forwarding(c, device, kind, on, to="", rings=None):
    inner = "<forwardingType>%s</forwardingType><activateForward>%s</activateForward><forwardDN>%s</forwardDN>" % (
        kind, on, to)
    if rings is not None:
        inner += "<ringCount>%s</ringCount>" % rings
    return feature(c, "SetForwarding", device, inner)


def forwarding_items(c, device):
    root = feature(c, "GetForwarding", device)
    return [(text(i, "forwardingType"), text(i, "forwardStatus"), text(i, "forwardDN"), text(i, "ringCount"))
            for i in root.iter("forwardListItem")]


def leg_cleared(c, monitor):
    """Waits for the called leg's ConnectionClearedEvent, a step's call's
    last event, so that the next step does not find it among its own; a
    fault when it does not come."""
    if c.wait(has(monitor, "ConnectionClearedEvent")):
        return None
    return "the called leg is not cleared: %s" % c.sequence(monitor)


class Features:
    c = None
    m = None


def agent_state():
    """Agent group 600 (agents 40 and 41), group 601 (none)."""
    Features.c = c = session("40", "web40")
    Features.m = m = monitors(c, "41", "42", "500")
    probe = session("cti", "cti-secret")

    def state(device, group=None):
        root = c.call("GetAgentState", "<device>%s</device>%s" % (
            device, "" if group is None else "<acdGroup>%s</acdGroup>" % group))
        if root.tag != "GetAgentStateResponse":
            return error_of(root)
        entry = root.find("agentStateList/agentStateEntry")
        items = [(text(i, "acdGroup"), text(i, "agentState")) for i in entry.iter("agentInfoItem")]
        return text(entry, "loggedOnState"), items
    checks = [(state("40", "600"), ("true", [("600", "agentReady")]), "40 idle"),
              (state("40@pbx.example"), ("true", [("600@pbx.example", "agentReady"), ("601@pbx.example", "agentNull")]),
               "every group"),
              (state("42", "600"), ("false", [("600", "agentNull")]), "42 is no agent"),
              (state("40", "42"), ("true", [("42", "agentNull")]), "a group that is an extension"),
              (state("40", "699"), "invalidAgentGroup", "unknown group"),
              (state("99", "600"), "invalidDeviceID", "unknown device")]
    for got, wanted, what in checks:
        if got != wanted:
            return "%s: %s" % (what, got)
    console(0, "/dial sip:42@pbx.example\n")
    if not legs_of(probe, "40", 1):
        return "40's call"
    busy = state("40", "600")
    console(0, "/hangup\n")
    until(lambda: active_calls(probe, "40") == [])
    fault = leg_cleared(c, m["42"])
    if fault:
        return fault
    if busy != ("true", [("600", "agentBusy")]):
        return "40 in a call: %s" % (busy,)
    account_setting("40", "dnd", "true")
    in_dnd = state("40", "600")
    account_setting("40", "dnd", "false")
    if in_dnd != ("true", [("600", "dnd")]):
        return "40 in DND: %s" % (in_dnd,)
    return None


def dnd_event(c, m, value):
    """Waits for 41's DoNotDisturbEvent with the value; the events kept are
    dropped."""
    got = c.wait(lambda e: [x for x in e if x.tag == "DoNotDisturbEvent" and text(x, "doNotDisturbOn") == value and
                            text(x, "monitorCrossRefID") == m["41"]])
    c.events = []
    return got


def set_dnd(c, device, value):
    return c.call("SetDoNotDisturb", "<device>%s</device><doNotDisturbOn>%s</doNotDisturbOn>" % (device, value))


def do_not_disturb_features():
    c, m = Features.c, Features.m
    renew(c)
    probe = session("cti", "cti-secret")
    c.events = []
    reply = set_dnd(c, "41", "true")
    if reply.tag != "SetDoNotDisturbResponse":
        return "SetDoNotDisturb: %s" % error_of(reply)
    if c.events:
        return "an event before the response: %s" % c.events
    if not dnd_event(c, m, "true"):
        return "no DoNotDisturbEvent"
    if text(feature(c, "GetDoNotDisturb", "41"), "doNotDisturbOn") != "true":
        return "GetDoNotDisturb after true"
    # 41's mailbox off for the call: DND would send it there.
    account_setting("41", "mb_enable", "false")
    console(2, "/dial sip:41@pbx.example\n")
    time.sleep(3)
    refused_call = active_calls(probe, "41") == [] and until(lambda: active_calls(probe, "42") == [])
    account_setting("41", "mb_enable", "")
    if not refused_call:
        return "42's call to 41 in DND"
    set_dnd(c, "41", "TRUE")
    if not dnd_event(c, m, "TRUE") or text(feature(c, "GetDoNotDisturb", "41"), "doNotDisturbOn") != "false":
        return "TRUE as written"
    set_dnd(c, "41", "false")
    dnd_event(c, m, "false")
    console(1, "/dial sip:*78@pbx.example\n")
    on = dnd_event(c, m, "true")
    console(1, "/hangup\n")
    if not on:
        return "no event for the star code"
    console(1, "/dial sip:*79@pbx.example\n")
    off = dnd_event(c, m, "false")
    console(1, "/hangup\n")
    if not off or text(feature(c, "GetDoNotDisturb", "41"), "doNotDisturbOn") != "false":
        return "no event for the star code that ends DND"
    # 43 has no monitor: its change is told to nobody.
    for value in ("true", "false"):
        if set_dnd(probe, "43", value).tag != "SetDoNotDisturbResponse":
            return "DND of 43"
    return None


def forwarding_features():
    c, m = Features.c, Features.m
    renew(c)
    probe = session("cti", "cti-secret")
    c.events = []
    if set_forwarding(c, "41", "forwardNoAns", "true", "42", 3).tag != "SetForwardingResponse":
        return "forwardNoAns"
    events = c.wait(lambda e: (lambda f: f if len(f) >= 2 else None)(
        [x for x in e if x.tag == "ForwardingEvent" and text(x, "monitorCrossRefID") == m["41"]]))
    if not events or [(text(x, "forwardingType"), bool(text(x, "ringCount"))) for x in events] != \
            [("forwardNoAns", True), ("forwardNoAns", True)] or text(events[1], "ringCount") != "4":
        return "ForwardingEvents: %s" % [(x.tag, [(y.tag, y.text) for y in x]) for x in (events or [])]
    if forwarding_items(c, "41") != [("forwardNoAns", "true", "42", "4")]:
        return "GetForwarding: %s" % forwarding_items(c, "41")
    set_forwarding(c, "41", "forwardNoAns", "false")
    set_forwarding(c, "41", "forwardImmediate", "true", "42")
    console(0, "/dial sip:41@pbx.example\n")
    if not c.wait(has(m["42"], "EstablishedEvent")):
        return "40's call to 41 does not reach 42"
    console(0, "/hangup\n")
    until(lambda: active_calls(probe, "40") == [])
    fault = leg_cleared(c, m["42"])
    if fault:
        return fault
    set_forwarding(c, "41", "forwardBusy", "true", "43")
    if forwarding_items(c, "41") != [("forwardImmediate", "true", "42", "")]:
        return "cfa and cfb: %s" % forwarding_items(c, "41")
    account_setting("41", "cfr", "500")
    if forwarding_items(c, "41") != [("forwardImmediate", "true", "500", "")]:
        return "cfr: %s" % forwarding_items(c, "41")
    account_setting("41", "cfr", "")
    set_forwarding(c, "41", "forwardImmediate", "false")
    set_forwarding(c, "41", "forwardBusy", "false")
    if forwarding_items(c, "41") != [("", "false", "", "")]:
        return "nothing set: %s" % forwarding_items(c, "41")
    fault = refused(set_forwarding(c, "41", "forwardimmediate", "true", "42"), "invalidForwardingType", "case")
    if fault:
        return fault
    return None if forwarding_items(c, "41") == [("", "false", "", "")] else "stored by a refused type"


def message_waiting():
    """42 leaves 41 a message (41's box: *97 41); Set "false" clears the
    lamp; "true" on 42's empty box leaves it off."""
    c = Features.c
    renew(c)
    console(2, "/dial sip:*9741@pbx.example\n")
    time.sleep(6)
    console(2, "/hangup\n")

    def lamp(device):
        return text(feature(c, "GetMessageWaitingIndicator", device), "messageWaitingOn")
    if not until(lambda: lamp("41") == "true"):
        return "no message for 41"
    if c.call("SetMessageWaitingIndicator", "<device>41</device><messageWaitingOn>false</messageWaitingOn>").tag != \
            "SetMessageWaitingIndicatorResponse" or lamp("41") != "false":
        return "Set false"
    c.call("SetMessageWaitingIndicator", "<device>42</device><messageWaitingOn>true</messageWaitingOn>")
    return None if lamp("42") == "false" else "42's empty box"


def registrations():
    """A second phone of 42 (a user agent of 40's baresip, re-registering
    every few seconds) comes and goes: BackInService once, OutOfService.
    Then a sipp (ARGS[2]) removes a contact of 42 that was never
    registered: nothing goes out of service, so no event."""
    c, m = Features.c, Features.m
    renew(c)
    c.events = []
    console(0, '/uanew <sip:42@pbx.example>;auth_pass=secret42;outbound="sip:127.0.0.1:%s";regint=6;'
               'ptime=20;mwi=no;audio_codecs=PCMU;answermode=manual\n' % ARGS[1])
    if not c.wait(has(m["42"], "BackInServiceEvent")):
        return "no BackInServiceEvent"
    c.drain(8)
    console(0, "/uadel sip:42@pbx.example\n")
    if not c.wait(has(m["42"], "OutOfServiceEvent")):
        return "no OutOfServiceEvent: %s" % c.sequence(m["42"])
    got = c.sequence(m["42"])
    if got != ["BackInServiceEvent", "OutOfServiceEvent"]:
        return "42: %s" % got
    c.events = []
    removed = subprocess.run(ARGS[2], shell=True, stdout=subprocess.PIPE, timeout=90).stdout.strip()
    if removed != b"0":
        return "the removal of an unregistered contact: sipp %s" % removed
    c.drain(3)
    got = c.sequence(m["42"])
    return None if not got else "42 after a removal of nothing: %s" % got


def presence_states():
    c = Features.c
    renew(c)
    probe = session("cti", "cti-secret")

    def presence(device):
        root = feature(c, "GetPresenceState", device)
        return tuple(text(root, "presenceState/" + n) for n in ("available", "busy", "dnd", "offline"))
    account_setting("41", "dnd", "true")
    in_dnd = presence("41")
    account_setting("41", "dnd", "false")
    if in_dnd != ("false", "false", "true", "false"):
        return "41 in DND: %s" % (in_dnd,)
    if presence("41") != ("true", "false", "false", "false"):
        return "41 idle: %s" % (presence("41"),)
    console(0, "/dial sip:41@pbx.example\n")
    if not legs_of(probe, "41", 1):
        return "40's call to 41"
    busy = presence("41")
    console(0, "/hangup\n")
    until(lambda: active_calls(probe, "41") == [])
    if busy != ("false", "true", "false", "false"):
        return "41 called: %s" % (busy,)
    node = presence("500")
    return None if node == ("false", "false", "false", "true") else "500: %s" % (node,)


def stop_events(c, monitor, seconds):
    c.drain(seconds)
    return [(text(e, "message"), text(e, "cause")) for e in map(parse, c.events)
            if e.tag == "StopEvent" and text(e, "monitorCrossRefID") == monitor]


def play_message():
    """42 calls IVR node 500, monitored by 40's and the domain's session."""
    c, m = Features.c, Features.m
    renew(c)
    second = session("cti", "cti-secret")
    m2 = monitors(second, "500")
    empty_folder(rec("42"))
    console(2, "/dial sip:500@pbx.example\n")
    call = listed(c, "500")
    if not call:
        return "500's call not listed"
    m["500"] = text(c.monitor("500"), "monitorCrossRefID")

    def play(message, files, termination=None, call_id=None):
        inner = ("<overConnection>%s</overConnection><messageToBePlayed>%s</messageToBePlayed>"
                 "<extensions.PlayMessage>%s</extensions.PlayMessage>" % (connection(call_id or call, "500@x"),
                                                                           message, files))
        if termination:
            inner += "<termination>%s</termination>" % termination
        return c.call("PlayMessage", inner)
    stopped = ("End of Message Detected",)
    for conn in (c, second):
        conn.events = []
    if play("msg-1", "recordings/play900.wav", "DtmfDigitDetected").tag != "PlayMessageResponse":
        return "PlayMessage"
    # The key stops the message once 42 hears it.
    hearing([(rec("42"), [600, 900], lambda heard: 900 in heard)])
    key(2, "3")
    for conn, mid in ((c, m["500"]), (second, m2["500"])):
        got = stop_events(conn, mid, 2)
        if got != [("msg-1",) + stopped]:
            return "StopEvent by the key: %s" % got
        conn.events = []
    play("msg-2", "recordings/short900.wav")
    got = stop_events(c, m["500"], 5)
    if got != [("msg-2",) + stopped]:
        return "StopEvent at the end of the file: %s" % got
    c.events = []
    play("msg-3", "recordings/play900.wav")
    play("msg-4", "recordings/short900.wav")
    got = stop_events(c, m["500"], 5)
    if got != [("msg-4",) + stopped]:
        return "two messages: %s" % got
    c.events = []
    fault = refused(play("msg-5", "recordings/short900.wav", "DtmfDigitDetected", "no@pbx"), "invalidCallID",
                    "unknown call")
    if fault:
        return fault
    key(2, "4")
    got = stop_events(c, m["500"], 4)
    console(2, "/hangup\n")
    if got:
        return "a StopEvent for an unknown call: %s" % got
    # The recording is whole once the call has ended.
    until(lambda: tones(rec("42"), [600, 900]).count(900) >= 4, 10)
    heard = tones(rec("42"), [600, 900])
    return None if heard.count(900) >= 4 else "42 heard %s" % heard


def rights_and_domains():
    c = Features.c
    renew(c)
    fault = refused(set_forwarding(session("43", "web43"), "41", "forwardImmediate", "true", "43"),
                    "privilegeViolation", "43 forwarding 41")
    if fault:
        return fault
    if forwarding_items(c, "41") != [("", "false", "", "")]:
        return "41's forwarding changed"
    b = session("40", "webb40", "b.example")
    return refused(set_forwarding(b, "41", "forwardImmediate", "true", "43"), "invalidDeviceID", "b.example") or \
        refused(feature(b, "GetDoNotDisturb", "41"), "invalidDeviceID", "b.example's DND")


def agent_unregistered():
    """41's phone removes its registration (it deletes its user agent of 41
    after making one of 43 that does not register)."""
    renew(Features.c)
    console(1, "/uanew <sip:43@pbx.example>;regint=0\n")
    time.sleep(0.5)
    console(1, "/uadel sip:41@pbx.example\n")

    def state():
        root = Features.c.call("GetAgentState", "<device>41</device><acdGroup>600</acdGroup>")
        return text(root, "agentStateList/agentStateEntry/agentInfo/agentInfoItem/agentState")
    return None if until(lambda: state() == "not registered") else "41: %s" % state()


def soap(request, host="pbx.example", cookie=None):
    """A SOAP request to the server from loopback (trusted), for the Host's
    domain, without a login unless a web session's cookie is given:
    (status, the answer's root element; "empty" for an empty body)."""
    body = ('<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>%s</soap:Body>'
            '</soap:Envelope>' % request)
    r = urllib.request.Request("http://127.0.0.1:%d/" % PORT, data=body.encode(), method="POST")
    r.add_header("Content-Type", "text/xml")
    r.add_header("Host", host)
    if cookie:
        r.add_header("Cookie", "session=" + cookie)
    try:
        with urllib.request.urlopen(r, timeout=20) as answer:
            status, data = answer.status, answer.read()
    except urllib.error.HTTPError as error:
        status, data = error.code, error.read()
    return status, ET.fromstring(data) if data.strip() else ET.Element("empty")


def web_login(name, password, host="pbx.example"):
    """A web session of the REST login (the proof is the password's MD5)."""
    proof = hashlib.md5(password.encode()).hexdigest()
    r = urllib.request.Request("http://127.0.0.1:%d/rest/system/session" % PORT, method="POST",
                               data=('{"name":"auth","value":"%s %s"}' % (name, proof)).encode())
    r.add_header("Host", host)
    with urllib.request.urlopen(r, timeout=20) as answer:
        session = answer.read().decode().strip('"')
    if not session:
        raise AssertionError("web login of %s refused" % name)
    return session


def soap_value(root, name):
    """The text of the first element of that local name in the answer."""
    for e in root.iter():
        if e.tag.rsplit("}", 1)[-1] == name:
            return e.text or ""
    return None


def db_get(admin, table, row, *columns):
    """DBGet of the row's columns: their values by name (none when the row
    is gone)."""
    wanted = "".join("<Column><Name>%s</Name></Column>" % c for c in columns)
    root = soap("<DBGet><Table>%s</Table><Index>%s</Index>%s</DBGet>" % (table, row, wanted), cookie=admin)[1]
    values = {}
    for column in root.iter():
        if column.tag.rsplit("}", 1)[-1] == "Column":
            values[soap_value(column, "Name")] = soap_value(column, "Value")
    return values


def db_search(admin, table, **columns):
    """DBSearch of the rows holding the values: their ids."""
    wanted = "".join("<Column><Name>%s</Name><Value>%s</Value></Column>" % c for c in columns.items())
    root = soap("<DBSearch><Table>%s</Table>%s<Max>10</Max></DBSearch>" % (table, wanted), cookie=admin)[1]
    return [e.text for e in root.iter() if e.tag.rsplit("}", 1)[-1] == "Index"]


def account_of(admin, name):
    """The account of pbx.example's alias name read through the tables
    (None when the name is not in use)."""
    rows = db_search(admin, "user_alias", name=name, domain=db_search(admin, "domains", name="pbx.example")[0])
    return db_get(admin, "user_alias", rows[0], "user")["user"] if rows else None


def soap_make_and_clear_call():
    """MakeCall over SOAP rings 40 (auto answer), then 41; ClearCall with a
    leg's Call-ID, or from b.example, is refused and the call goes on; with
    the call object's id both phones are hung up."""
    c = session("40", "web40")
    m = monitors(c, "40", "41")
    status, root = soap("<MakeCall><callingDevice>40@x</callingDevice><calledDirectoryNumber>41"
                        "</calledDirectoryNumber><autoOriginate>DONOTPROMPT</autoOriginate></MakeCall>")
    call = soap_value(root, "callID")
    if status != 200 or soap_value(root, "deviceID") != "40" or not call:
        return "MakeCall: %s %s" % (status, ET.tostring(root))
    leg = talking(c, m, "41")
    if not leg:
        return "41 does not answer: %s" % c.sequence(m["41"])
    for what, callid, host in (("leg", leg, "pbx.example"), ("other domain", call, "b.example")):
        status, root = soap("<ClearCall><callToBeCleared>%s</callToBeCleared></ClearCall>" % callid, host)
        if status != 500 or soap_value(root, "operation") != "invalidConnectionIdentifier":
            return "ClearCall of the %s: %s %s" % (what, status, ET.tostring(root))
    if c.wait(has(m["41"], "ConnectionClearedEvent"), 1):
        return "the call ended on a refused ClearCall"
    status, root = soap("<ClearCall><callToBeCleared>%s</callToBeCleared></ClearCall>" % call)
    if status != 200 or soap_value(root, "ClearCallResponse") is None:
        return "ClearCall: %s %s" % (status, ET.tostring(root))
    if not c.wait(has(m["41"], "ConnectionClearedEvent")) or not c.wait(has(m["40"], "ConnectionClearedEvent")):
        return "the phones were not hung up: %s %s" % (c.sequence(m["40"]), c.sequence(m["41"]))
    return None


def soap_features():
    """Forwarding on no answer of 4 rings is stored as 24 seconds and
    reported as 5 rings; forwarding at once hides forwarding on busy; do-not-disturb set and read, and a call to the
    phone then does not ring it; an unknown device and an unknown
    forwarding type are Faults under their own reason."""
    status, root = soap("<SetForwarding><device>41</device><forwardingType>forwardNoAns</forwardingType>"
                        "<activateForward>true</activateForward><forwardDN>42</forwardDN><ringCount>4</ringCount>"
                        "</SetForwarding>")
    if status != 200:
        return "SetForwarding: %s" % status
    status, root = soap("<GetForwarding><device>41</device></GetForwarding>")
    if (soap_value(root, "forwardingType"), soap_value(root, "forwardDN"), soap_value(root, "ringCount")) != (
            "forwardNoAns", "42", "5"):
        return "GetForwarding: %s" % ET.tostring(root)
    soap("<SetDoNotDisturb><device>42</device><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>")
    status, root = soap("<GetDoNotDisturb><device>42</device></GetDoNotDisturb>")
    if soap_value(root, "doNotDisturbOn") != "true":
        return "GetDoNotDisturb: %s" % ET.tostring(root)
    # A call to 42 now does not ring its phone (the test reads the server's
    # treatment in its log).
    c = session("40", "web40")
    m = monitors(c, "42")
    console(0, "/dial sip:42@pbx.example\n")
    rang = c.wait(has(m["42"], "DeliveredEvent"), 5)
    console(0, "/hangup\n")
    soap("<SetDoNotDisturb><device>42</device><doNotDisturbOn>false</doNotDisturbOn></SetDoNotDisturb>")
    if rang:
        return "42 rang while on do-not-disturb"
    # Nothing set is the single forwardStatus "false"; with forwarding on
    # busy and immediate both set only the immediate one is reported.
    status, root = soap("<GetForwarding><device>43</device></GetForwarding>")
    if [(x.tag.rsplit("}", 1)[-1], x.text) for x in root.iter() if len(x) == 0] != [("forwardStatus", "false")]:
        return "GetForwarding of 43 without forwarding: %s" % ET.tostring(root)
    both = ("<SetForwarding><device>43</device><forwardingType>%s</forwardingType><activateForward>%s"
            "</activateForward><forwardDN>40</forwardDN></SetForwarding>")
    for kind in ("forwardBusy", "forwardImmediate"):
        soap(both % (kind, "true"))
    status, root = soap("<GetForwarding><device>43</device></GetForwarding>")
    items = [[(x.tag.rsplit("}", 1)[-1], x.text) for x in item] for item in root.iter()
             if item.tag.rsplit("}", 1)[-1] == "forwardListItem"]
    for kind in ("forwardBusy", "forwardImmediate"):
        soap(both % (kind, "false"))
    if items != [[("forwardingType", "forwardImmediate"), ("forwardStatus", "true"), ("forwardDN", "40")]]:
        return "GetForwarding of 43 forwarding on busy and at once: %s" % items
    for request, value in (("<GetForwarding><device>49</device></GetForwarding>", "invalidDeviceID"),
                           ("<SetForwarding><device>41</device><forwardingType>forwardimmediate</forwardingType>"
                            "</SetForwarding>", "invalidForwardingType")):
        status, root = soap(request)
        if status != 500 or soap_value(root, "operation") != value:
            return "%s: %s %s" % (request, status, ET.tostring(root))
    return None


def soap_admin():
    """The system administrator's web session (REST login)."""
    return web_login("admin", "admin-pw")


def call_40_to_41(c, m, probe):
    """40 dials 41, whose phone answers; the Call-IDs of both legs."""
    console(0, "/dial sip:41@pbx.example\n")
    if not talking(c, m, "41"):
        return None
    return legs_of(probe, "40", 1)[0], legs_of(probe, "41", 1)[0]


def soap_refer_call():
    """While 40 talks to 41, ReferCallRequest of 41 to 42 makes 40 talk to
    42; for an extension without a call, or from b.example's session, the
    empty answer and no change."""
    for e in ("40", "42"):
        empty_folder(rec(e))
    c = session("40", "web40")
    m = monitors(c, "40", "41", "42")
    probe = session("cti", "cti-secret")
    if not call_40_to_41(c, m, probe):
        return "40's call to 41"
    refer = "<ReferCallRequest><User>%s</User><Destination>42</Destination></ReferCallRequest>"
    for user, host in (("43@pbx.example", "pbx.example"), ("41@pbx.example", "b.example")):
        status, root = soap(refer % user, host)
        if status != 200 or soap_value(root, "ReferCallResponse") != "":
            return "ReferCall of %s from %s: %s %s" % (user, host, status, ET.tostring(root))
    if c.wait(has(m["42"], "DeliveredEvent"), 2) or c.wait(has(m["41"], "ConnectionClearedEvent"), 1):
        return "a refused ReferCall moved the call: %s" % c.sequence(m["41"])
    status, root = soap(refer % "41@pbx.example")
    if status != 200 or soap_value(root, "ReferCallResponse") != "":
        return "ReferCall: %s %s" % (status, ET.tostring(root))
    return moved_to_42(c, m, probe, "41", "40")


def soap_transfer_call():
    """TransferCall of 40's leg (talking to 41) to 42: 41's side is kept,
    40 is hung up, 42 rings and talks to 41; the answer carries the kept
    leg's Call-ID.  The only leg of a call (40 calling IVR node 500) is
    "invalidCalledDeviceID" and the call goes on."""
    for e in ("41", "42"):
        empty_folder(rec(e))
    c = session("40", "web40")
    m = monitors(c, "40", "41", "42")
    probe = session("cti", "cti-secret")
    legs = call_40_to_41(c, m, probe)
    if not legs:
        return "40's call to 41"
    status, root = soap("<TransferCall><deviceid>40</deviceid><callid>%s</callid><transferredto>42</transferredto>"
                        "</TransferCall>" % legs[0])
    if status != 200 or soap_value(root, "transferredCall") != legs[1]:
        return "TransferCall: %s %s (41's leg %s)" % (status, ET.tostring(root), legs[1])
    moved = moved_to_42(c, m, probe, "40", "41")
    if moved:
        return moved
    console(0, "/dial sip:500@pbx.example\n")
    only = legs_of(probe, "40", 1)
    if not only:
        return "40's call to the node"
    status, root = soap("<TransferCall><deviceid>40</deviceid><callid>%s</callid><transferredto>42</transferredto>"
                        "</TransferCall>" % only[0])
    if status != 500 or soap_value(root, "operation") != "invalidCalledDeviceID":
        return "TransferCall of the only leg: %s %s" % (status, ET.tostring(root))
    time.sleep(1)
    stays = active_calls(probe, "40") == only
    console(0, "/hangup\n")
    until(lambda: active_calls(probe, "40") == [])
    return None if stays else "the node's call changed"


def soap_user_rights():
    """43's web session (no right on 41) gets "privilegeViolation" for
    SetForwarding of 41, and 41's forwarding stays as it was."""
    before = soap("<GetForwarding><device>41</device></GetForwarding>")
    status, root = soap("<SetForwarding><device>41</device><forwardingType>forwardImmediate</forwardingType>"
                        "<activateForward>true</activateForward><forwardDN>43</forwardDN></SetForwarding>",
                        cookie=web_login("43@pbx.example", "web43"))
    if status != 500 or soap_value(root, "operation") != "privilegeViolation":
        return "SetForwarding by 43: %s %s" % (status, ET.tostring(root))
    after = soap("<GetForwarding><device>41</device></GetForwarding>")
    return None if ET.tostring(after[1]) == ET.tostring(before[1]) else "41's forwarding changed"


def soap_registrations():
    """41's baresip phone is registered and the test's sipp (as 41)
    subscribes to 40's message-summary: GetRegistrations of 41 lists the
    REGISTER with Contact and Device, then the subscription with Target
    40; the counts take bindings only, per user, domain and system."""
    admin = soap_admin()

    def count(inner):
        return soap_value(soap("<CountRegistrations>%s</CountRegistrations>" % inner, cookie=admin)[1], "Result")

    def listed():
        root = soap("<GetRegistrations><Extension>41</Extension><Domain>pbx.example</Domain></GetRegistrations>",
                    cookie=admin)[1]
        return [[(x.tag.rsplit("}", 1)[-1], x.text or "") for x in r] for r in root.iter()
                if r.tag.rsplit("}", 1)[-1] == "Registration"]
    got = until(lambda: (lambda rows: rows if len(rows) == 2 else None)(listed()))
    if (not got or got[0][:2] != [("Type", "REGISTER"), ("Target", "41")] or got[0][2][0] != "Contact" or
            "baresip" not in dict(got[0]).get("Device", "") or
            got[1][:2] != [("Type", "message-summary"), ("Target", "40")]):
        return "GetRegistrations of 41: %s" % got
    status, root = soap("<GetRegistrations><Domain>pbx.example</Domain></GetRegistrations>", cookie=admin)
    if soap_value(root, "Ok") != "false":
        return "GetRegistrations without Extension: %s" % ET.tostring(root)
    # The phones of 40, 41 and 42 (b.example has none); the subscription is
    # no binding.
    counts = (count("<User>41</User><Domain>pbx.example</Domain>"), count("<Domain>pbx.example</Domain>"),
              count(""), soap_value(soap("<GetRegistrationCount><Domain>pbx.example</Domain></GetRegistrationCount>",
                                         cookie=admin)[1], "RegistrationCount"))
    return None if counts == ("1", "3", "3", "3") else "counts %s" % (counts,)


def soap_forward_all():
    """SetExtensionParameterRequest "cfa" = "42" on 41: 40's call to 41
    rings 42; cleared again, 41 answers."""
    admin = soap_admin()
    parameter = ("<SetExtensionParameterRequest><Extension>41@pbx.example</Extension>"
                 "<Parameter>cfa</Parameter><Value>%s</Value></SetExtensionParameterRequest>")
    if soap_value(soap(parameter % "42", cookie=admin)[1], "Ok") != "true":
        return "cfa not set"
    forwarded = call_41_rings_42()
    soap(parameter % "", cookie=admin)
    return forwarded


def call_41_rings_42():
    """40 calls 41 and 42 answers in its place (None), 41 never."""
    c = session("40", "web40")
    m = monitors(c, "41", "42")
    console(0, "/dial sip:41@pbx.example\n")
    rang = talking(c, m, "42")
    console(0, "/hangup\n")
    c.wait(has(m["42"], "ConnectionClearedEvent"))
    return None if rang and not event_of(c, m["41"], "EstablishedEvent") else "42: %s" % c.sequence(m["42"])


def soap_accounts():
    """Accounts made, changed and deleted over SOAP, read back through the
    tables: an agent group "ACDS" with two names and its parameters
    ("Dial_Plan" goes to "users", "FirstName" is unknown); "mailbox" is no
    kind; "colines" makes the account without a kind row; "cfa" of 41 set
    by ModifyAccount forwards 40's call to 42, and a ModifyAccount of
    Type "hunts" on 41 changes nothing; DeleteAccount of the group through
    its second name takes both names, a name in another case is not
    found."""
    admin = soap_admin()

    def account(action, kind, name, parameters=""):
        root = soap("<%s><Domain>pbx.example</Domain><Type>%s</Type><Name>%s</Name>%s</%s>"
                    % (action, kind, name, parameters, action), cookie=admin)[1]
        return soap_value(root, "Index")
    group = account("CreateAccount", "ACDS", "300  sales",
                    "<ename>Sales</ename><gap_time>20</gap_time><Dial_Plan>5</Dial_Plan><FirstName>x</FirstName>")
    if group in (None, "0") or (account_of(admin, "300"), account_of(admin, "sales")) != (group, group):
        return "CreateAccount ACDS: %s, names %s" % (group, (account_of(admin, "300"), account_of(admin, "sales")))
    users = db_get(admin, "users", group, "type", "ename", "dial_plan", "id")
    kind_row = db_get(admin, "acds", users["id"], "gap_time")
    if (users["type"], users["ename"], users["dial_plan"]) != ("acds", "Sales", "5") or kind_row != {"gap_time": "20"}:
        return "the group's rows: %s %s" % (users, kind_row)
    if account("CreateAccount", "mailbox", "302") != "0" or account_of(admin, "302") is not None:
        return "an account of kind mailbox"
    line = account("CreateAccount", "colines", "303", "<ename>Line</ename>")
    if line in (None, "0") or db_get(admin, "users", line, "id", "ename") != {"id": "", "ename": ""}:
        return "CreateAccount colines: %s" % line

    a41 = account_of(admin, "41")
    row_41 = db_get(admin, "users", a41, "id")["id"]
    ename_41 = db_get(admin, "users", a41, "ename")["ename"]
    if account("ModifyAccount", "Extensions", "41", "<cfa>42</cfa>") != a41:
        return "ModifyAccount of 41"
    forwarded = call_41_rings_42()
    if forwarded:
        return "ModifyAccount cfa: %s" % forwarded
    if (account("ModifyAccount", "hunts", "41", "<cfa>43</cfa><ename>Bob</ename>") != a41 or
            db_get(admin, "extensions", row_41, "cfa")["cfa"] != "42" or
            db_get(admin, "users", a41, "ename")["ename"] != ename_41):
        return "ModifyAccount of Type hunts changed 41"
    account("ModifyAccount", "extensions", "41", "<cfa></cfa>")
    if db_get(admin, "extensions", row_41, "cfa")["cfa"] != "":
        return "cfa not cleared"

    if account("DeleteAccount", "acds", "Sales") != "0" or account_of(admin, "sales") != group:
        return "DeleteAccount of a name in another case"
    if account("DeleteAccount", "acds", "sales") != group:
        return "DeleteAccount"
    gone = (account_of(admin, "300"), account_of(admin, "sales"), db_get(admin, "users", group, "type"))
    return None if gone == (None, None, {}) else "after DeleteAccount: %s" % (gone,)


def soap_directed_pickup():
    """42 calls 41, which rings unanswered (41's phone now answers by
    hand); DirectedPickup for 40 of 41's call rings 40, which answers and
    talks to 42."""
    for e in ("40", "42"):
        empty_folder(rec(e))
    console(1, "/uadel sip:41@pbx.example\n")
    time.sleep(1)
    console(1, '/uanew <sip:41@pbx.example>;auth_pass=secret41;outbound="sip:127.0.0.1:%s";regint=600;'
               'ptime=20;mwi=no;audio_codecs=PCMU;answermode=manual\n' % ARGS[1])
    c = session("40", "web40")
    m = monitors(c, "40", "41", "42")
    admin = soap_admin()
    if not until(lambda: soap_value(soap("<CountRegistrations><User>41</User><Domain>pbx.example</Domain>"
                                         "</CountRegistrations>", cookie=admin)[1], "Result") == "1"):
        return "41's phone does not register again"
    console(2, "/dial sip:41@pbx.example\n")
    if not c.wait(has(m["41"], "DeliveredEvent")):
        return "41 does not ring: %s" % c.sequence(m["41"])
    time.sleep(1.5)  # only a call that has rung a second may be picked up
    status, root = soap("<DirectedPickup><requestingDevice>40</requestingDevice><ringingUser>41</ringingUser>"
                        "</DirectedPickup>")
    if status != 200 or soap_value(root, "DirectedPickupCallResponse") is None:
        return "DirectedPickup: %s %s" % (status, ET.tostring(root))
    if not c.wait(has(m["40"], "EstablishedEvent")):
        return "40 does not take the call: %s" % c.sequence(m["40"])
    talk("40", "42", 1000, 800)
    console(0, "/hangup\n")
    c.wait(has(m["42"], "ConnectionClearedEvent"))
    return heard_each_other("40", "42", 1000, 800)


def provider(log, port=0):
    """A sipp UAS standing for a provider on the loopback port (a claimed
    one for 0), taking one call (its messages in the log); (process, port)."""
    if port == 0:
        port = loopback_ports.claimed_port()
    sipp = subprocess.Popen(["sipp", "-sn", "uas", "-i", "127.0.0.1", "-p", str(port), "-mp",
                             str(loopback_ports.claimed_block(4)), "-m", "1", "-nostdin",
                             "-timeout", "40s", "-trace_msg", "-message_file", log],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return sipp, port


def soap_trunk_and_dial_plan():
    """CreateTrunk "prov" (a sipp provider) and CreateDialplan "out" with
    the entry 0* over it, given to 40: 40's call to 0301234 reaches the
    provider.  After DeleteTrunk the next call does not, and the plan
    stays."""
    admin = soap_admin()
    first = os.path.join(ARGS[0], "provider_1.log")
    sipp, port = provider(first)
    address = "127.0.0.1:%d" % port
    status, root = soap("<CreateTrunk><Name>prov</Name><Domain>pbx.example</Domain><type>gateway</type>"
                        "<outbound_proxy>%s</outbound_proxy><aadr>%s</aadr></CreateTrunk>" % (address, address),
                        cookie=admin)
    if status != 200 or soap_value(root, "Index") in (None, "0"):
        return "CreateTrunk: %s %s" % (status, ET.tostring(root))
    status, root = soap("<CreateDialplan><Name>out</Name><Domain>pbx.example</Domain><Entry><pattern>0*</pattern>"
                        "<trunk>prov</trunk></Entry></CreateDialplan>", cookie=admin)
    plan = soap_value(root, "Index")
    if status != 200 or plan in (None, "0"):
        return "CreateDialplan: %s %s" % (status, ET.tostring(root))
    status, root = soap("<SetExtensionParameterRequest><Extension>40@pbx.example</Extension><Parameter>dial_plan"
                        "</Parameter><Value>out</Value></SetExtensionParameterRequest>", cookie=admin)
    if status != 200:  # "dial_plan" answers without an Ok
        return "dial_plan of 40: %s %s" % (status, ET.tostring(root))

    def reached(log):
        return os.path.exists(log) and "INVITE sip:0301234" in open(log, errors="replace").read()
    console(0, "/dial sip:0301234@pbx.example\n")
    got = until(lambda: reached(first))
    console(0, "/hangup\n")
    try:
        sipp.wait(timeout=45)
    except subprocess.TimeoutExpired:
        sipp.kill()
        sipp.wait()
    if not got:
        return "the call did not reach the provider"
    if soap_value(soap("<DeleteTrunk><Name>prov</Name><Domain>pbx.example</Domain></DeleteTrunk>",
                       cookie=admin)[1], "Ok") != "true":
        return "DeleteTrunk"
    second = os.path.join(ARGS[0], "provider_2.log")
    sipp, port = provider(second, port)
    console(0, "/dial sip:0301234@pbx.example\n")
    got = until(lambda: reached(second), 6)
    console(0, "/hangup\n")
    sipp.kill()
    sipp.wait(timeout=10)
    if got:
        return "a call reached the provider after DeleteTrunk"
    status, root = soap("<DBGet><Table>dial_plan</Table><Index>%s</Index><Column><Name>name</Name></Column></DBGet>"
                        % plan, cookie=admin)
    return None if soap_value(root, "Value") == "out" else "the plan: %s" % ET.tostring(root)


def soap_reset_extension():
    """ResetExtensionParameterRequest of 41 whose second contact is a sipp
    (ARGS[2] registers it, ARGS[3] is the sipp that takes the NOTIFY): the
    phones are told to reboot and 41's mailbox is emptied; 41's SIP
    password stays, and so it does with KeepPassword "TRUE"; with "false"
    the passwords are emptied and 41 can register no more."""
    admin = soap_admin()
    a41 = account_of(admin, "41")
    row = db_get(admin, "users", a41, "id")["id"]
    if not db_search(admin, "messages", user=a41):
        return "no message in 41's mailbox before the reset"

    def register():
        return subprocess.run(ARGS[2], shell=True, stdout=subprocess.PIPE, timeout=90).stdout.strip()

    def reset(keep=""):
        return soap_value(soap("<ResetExtensionParameterRequest><Extension>41@pbx.example</Extension>%s"
                               "</ResetExtensionParameterRequest>" % keep, cookie=admin)[1], "Ok")
    receiver = subprocess.Popen(ARGS[3], shell=True, stdout=subprocess.PIPE)
    registered = register()
    if registered != b"0":
        receiver.kill()
        return "the second registration of 41: %s" % registered
    if reset() != "true":
        receiver.kill()
        return "ResetExtensionParameterRequest refused"
    try:
        notified = receiver.communicate(timeout=40)[0].strip()
    except subprocess.TimeoutExpired:
        receiver.kill()
        return "no reboot NOTIFY at the second contact"
    if notified != b"0":
        return "the second contact: sipp %s" % notified
    if db_search(admin, "messages", user=a41):
        return "41's mailbox still holds messages"
    # Without KeepPassword, and with "TRUE", the password stays: the phone
    # registers with it.
    again = register()
    if again != b"0":
        return "41 registers no more after the reset: %s" % again
    passwords = ("password", "web_pass")
    if reset("<KeepPassword>TRUE</KeepPassword>") != "true" or register() != b"0":
        return "41 registers no more after the reset keeping the passwords"
    kept = db_get(admin, "extensions", row, *passwords)
    if kept != {"password": "secret41", "web_pass": "web41"}:
        return "the passwords kept: %s" % kept
    if reset("<KeepPassword>false</KeepPassword>") != "true":
        return "the reset without the passwords refused"
    emptied = db_get(admin, "extensions", row, *passwords)
    if emptied != {"password": "", "web_pass": ""}:
        return "the passwords after a reset with KeepPassword false: %s" % emptied
    return None if register() != b"0" else "41 registers without a password"


def conference(request, host="pbx.example", cookie=None):
    """A conference request of moderator 40 (its Index; None on a Fault)."""
    status, root = soap(request.replace("<M/>", "<Domain>pbx.example</Domain><Extension>40</Extension>"), host,
                        cookie)
    return soap_value(root, "Index") if status == 200 else None


def schedule_cell(schedule, column):
    root = soap("<DBGet><Table>schedules</Table><Index>%s</Index><Column><Name>%s</Name></Column></DBGet>"
                % (schedule, column), cookie=soap_admin())[1]
    return soap_value(root, "Value")


def soap_conference():
    """Scheduled conferences of room 800 booked by 40 (time zone UTC):
    Date 3/14 books March 14 of this year, "2:30 PM" starts at 14:30, no
    Participants, a client trusted for b.example or b.example's domain
    administrator books nothing; another
    moderator changes nothing; a booking with dial-outs to 41 and 42 moved
    to the current minute calls both phones, which join with 1 and hear
    each other, and are called by no other booking of that minute: not by
    one whose dial-outs Initiate "false" removed as it moved, nor by one of
    a room of type "call"."""
    year = time.gmtime().tm_year
    book = "<ScheduleConference><M/><Room>800</Room>%s<Date>3/14</Date><StartTime>%s</StartTime>" \
           "<EndTime>%s</EndTime></ScheduleConference>"
    guests = "<Participants>guest@example.com</Participants>"
    morning = conference(book % (guests, "10:00", "11:00"))
    if not morning or morning == "0":
        return "ScheduleConference: %s" % morning
    afternoon = conference(book % (guests, "2:30 PM", "3:30 PM"))
    starts = (schedule_cell(morning, "start"), schedule_cell(afternoon, "start"))
    wanted = tuple(str(calendar.timegm((year, 3, 14, h, m, 0))) for h, m in ((10, 0), (14, 30)))
    if starts != wanted:
        return "starts %s, not %s" % (starts, wanted)
    for what, got in (("no Participants", conference(book % ("", "10:00", "11:00"))),
                      ("b.example's session", conference(book % (guests, "10:00", "11:00"), "b.example")),
                      ("b.example's domain administrator",
                       conference(book % (guests, "10:00", "11:00"),
                                  cookie=web_login("badmin@b.example", "badmin-pw")))):
        if got != "0":
            return "%s: Index %s" % (what, got)
    by_41 = "<Id>%s</Id><Domain>pbx.example</Domain><Extension>41</Extension>" % morning
    if (conference("<ModifyConference>%s<Name>x</Name></ModifyConference>" % by_41) != morning or
            conference("<DeleteConference>%s</DeleteConference>" % by_41) != morning or
            schedule_cell(morning, "moderator") in ("", None) or schedule_cell(morning, "name") != ""):
        return "another moderator changed the booking"
    for _ in range(2):
        if conference("<DeleteConference><Id>%s</Id><M/></DeleteConference>" % morning) != morning:
            return "DeleteConference"

    def dial_outs_placed():
        with open(os.path.join(ARGS[0], "server.log"), errors="replace") as log:
            return re.findall(r"Conference: .*\) calling (\S+)", log.read())
    for e in ("41", "42"):
        empty_folder(rec(e))
    before = {e: established(e) for e in ("41", "42")}
    placed_before = len(dial_outs_placed())
    # Dial-outs that must not happen, due before the ones below: a booking
    # moved to now whose dial-outs Initiate "false" removes, and one of room
    # 801 (type "call") at now.
    now = time.gmtime()
    today = "<Date>%d/%d</Date><StartTime>%02d:%02d</StartTime><EndTime>23:59</EndTime>" % (
        now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min)
    dial_outs = "<Initiate>true</Initiate><Numbers>41 42</Numbers>"
    # Booked first on a day of next year, never due on the day the case runs.
    next_year = "<Date>12/31/%d</Date>" % (year + 1)
    withdrawn = conference("<ScheduleConference><M/><Room>802</Room>%s%s<StartTime>10:00"
                           "</StartTime><EndTime>11:00</EndTime>%s</ScheduleConference>"
                           % (guests, next_year, dial_outs))
    if not withdrawn or withdrawn == "0" or conference(
            "<ModifyConference><Id>%s</Id><M/>%s<Initiate>false</Initiate></ModifyConference>"
            % (withdrawn, today)) != withdrawn:
        return "the booking whose dial-outs are withdrawn: %s" % withdrawn
    if conference("<ScheduleConference><M/><Room>801</Room>%s%s%s</ScheduleConference>"
                  % (guests, today, dial_outs)) in (None, "0"):
        return "the booking of room 801"
    later = conference("<ScheduleConference><M/><Room>800</Room>%s%s<StartTime>10:00</StartTime>"
                       "<EndTime>11:00</EndTime>%s</ScheduleConference>" % (guests, next_year, dial_outs))
    if not later or later == "0":
        return "ScheduleConference with dial-outs: %s" % later
    moved = conference("<ModifyConference><Id>%s</Id><M/>%s</ModifyConference>" % (later, today))
    if moved != later:
        return "ModifyConference: %s" % moved

    # The calls come from the server itself: the phones' logs tell their
    # answers (41's phone answers by hand since the pickup).
    def answered():
        console(1, "/accept\n")
        return established("41") > before["41"] and established("42") > before["42"]
    if not until(answered, 30):
        return "the dial-outs of %s were not answered" % later

    # Each joins with 1 (again when the key was lost); the server's log
    # tells when the keys of both have come (they are no call of a room
    # before, and no other call here takes keys).
    def joined():
        with open(os.path.join(ARGS[0], "server.log"), errors="replace") as log:
            return log.read().count("Received DTMF 1, call type caller") >= 2
    for _ in range(3):
        time.sleep(3)
        key(1, "1")
        key(2, "1")
        if until(joined, 5):
            break
    else:
        return "the called parties did not join the conference"
    talk("41", "42", 440, 800)
    console(1, "/hangup\n")
    console(2, "/hangup\n")
    placed = sorted(dial_outs_placed()[placed_before:])
    if placed != ["41", "42"]:
        return "dial-outs placed: %s (one to each phone)" % placed
    return heard_each_other("41", "42", 440, 800)


MODES = {
    "monitors": [("device_information", device_information), ("report_status", report_status),
                 ("dtmf_events", dtmf_events)],
    "events": [("call_events", call_events), ("trunk_caller", trunk_caller), ("do_not_disturb", do_not_disturb),
               ("ivr_node", ivr_node), ("ivr_node_csta_mode", ivr_node_csta_mode)],
    "control": [("answer_call", answer_call), ("hold_call", hold_call), ("retrieve_call", retrieve_call),
                ("clear_connection", clear_connection), ("alternate_and_reconnect", alternate_and_reconnect),
                ("deflect_call", deflect_call), ("deflect_refusals", deflect_refusals)],
    "soap": [("soap_make_and_clear_call", soap_make_and_clear_call), ("soap_features", soap_features),
             ("soap_refer_call", soap_refer_call), ("soap_transfer_call", soap_transfer_call),
             ("soap_user_rights", soap_user_rights), ("soap_registrations", soap_registrations),
             ("soap_forward_all", soap_forward_all), ("soap_accounts", soap_accounts),
             ("soap_directed_pickup", soap_directed_pickup),
             ("soap_conference", soap_conference), ("soap_trunk_and_dial_plan", soap_trunk_and_dial_plan),
             ("soap_reset_extension", soap_reset_extension)],
    "origination": [("make_call_without_prompt", make_call_without_prompt),
                    ("make_call_with_prompt", make_call_with_prompt),
                    ("make_call_refused_and_from_a_node", make_call_refused_and_from_a_node),
                    ("consultation_and_transfer", consultation_and_transfer),
                    ("single_step_transfer", single_step_transfer),
                    ("refusals_rights_and_domains", refusals_rights_and_domains)],
    "features": [("agent_state", agent_state), ("message_waiting", message_waiting),
                 ("do_not_disturb", do_not_disturb_features), ("forwarding", forwarding_features),
                 ("registrations", registrations), ("presence", presence_states), ("play_message", play_message),
                 ("rights_and_domains", rights_and_domains), ("agent_unregistered", agent_unregistered)],
}
run_cases(MODES[MODE])
