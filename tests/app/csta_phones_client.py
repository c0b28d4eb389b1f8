#!/usr/bin/env python3
"""The CSTA application of the CSTA tests with real calls (csta_phones.h).

  csta_phones_client.py WEB_PORT MODE CONSOLE0 CONSOLE1 CONSOLE2 CONSOLE3 [ARGS...]

It logs in over the server's web port (csta_peer.py), monitors, sends
requests and drives the baresip desk phones through their consoles (UDP,
the n-th phone's console at CONSOLEn).  Each step prints "name: ok" or
"name: FAIL <what>", values the test checks print "name: value".
"""
import os
import re
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interfaces"))
from csta_peer import SESSION_NS, Conn, error_of, parse, run_cases, text  # noqa: E402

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
    return c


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


MODES = {
    "monitors": [("device_information", device_information), ("report_status", report_status),
                 ("dtmf_events", dtmf_events)],
}
run_cases(MODES[MODE])
