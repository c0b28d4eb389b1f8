#!/usr/bin/env python3
"""The CSTA server's sessions, queries, monitors and bad input against the
application of tests/web/csta_peer.py, over TCP and TLS
(csta_server_interop_test).

  csta_server_client.py PORT TLS_PORT MODE [REST_SESSION]

MODE "main" runs every case on both transports; "bound" only the session
durations (the server's web_timeout is 0 then); "foreign" only the stops
and resets of sessions that are not the requester's (against the server
program, tests/app/tenant_interfaces_interop.cpp); "close" leaves a session
with a monitor and closes its connection; "devices" asks for the device
lists of pbx.example (with the extensions 2, 10 and 100 too, a disabled
11) and of big.example (3,000 extensions with long names, "big"/"web-big"
logs in there).  The server's rows: pbx.example
with 40 ("web-40-secret"), 41, 42 (no web password), 43 ("web-43-secret",
no right to watch 41) and IVR node 500, and the domain-level login
"cti"/"cti-secret" (csta_address a network without 127.0.0.1);
b.example with 45 ("web-b45"); c.example whose login "cti" has no
password.  Every case prints "name/tcp: ok" or "name/tcp: FAIL <what>".
"""
import os
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from csta_peer import (ED4, SESSION_NS, Conn, document, error_of, frame, parse,  # noqa: E402
                       run_cases, text)

PORT, TLS_PORT, MODE = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
REST_SESSION = sys.argv[4] if len(sys.argv) > 4 else ""
XSI = "http://www.w3.org/2001/XMLSchema-instance"
DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'


def lines(*parts):
    return "\r\n".join(parts)


def leaves(names, blank=False):
    return ["<%s%s/>" % (n, " " if blank else "") for n in names]


GOLDEN_CAPS = lines(
    DECLARATION, '<GetSwitchingFunctionCapsResponse xmlns="%s">' % ED4,
    "<switchingSubDomainName>CtiServer</switchingSubDomainName>", "<manufacturerName>morvane</manufacturerName>",
    "<profiles>", "<basicTelephonyProfile>true</basicTelephonyProfile>", "</profiles>",
    "<deviceIDFormat/>", "<swDomainFeatures/>", "<swAppearanceAddressability/>", "<swAppearanceTypes/>",
    "<ignoreUnsupportedParameters>ignoreParameters</ignoreUnsupportedParameters>",
    "<connectionView>fixed</connectionView>", "<maxLengthParameters>",
    *["<%s>128</%s>" % (n, n) for n in ("accountInfo", "authCode", "agentID", "agentPassword", "callIDInConnectionID",
                                         "correlatorData", "privateData", "deviceIdentifiers", "userData",
                                         "buttonLabel", "lampLabel", "charactersToSend")],
    "</maxLengthParameters>", "</GetSwitchingFunctionCapsResponse>")

GOLDEN_FEATURES = lines(
    DECLARATION, '<GetCSTAFeaturesResponse xmlns="%s" xmlns:xsi="%s">' % (SESSION_NS, XSI),
    "<supportedServices>",
    "<capExchangeServList>", *leaves(["getSwitchingFunctionCaps", "getSwitchingFunctionDevices"]),
    "</capExchangeServList>",
    "<systemStatServList>", *leaves(["requestSystemStatus", "systemStatus"]), "</systemStatServList>",
    "<monitoringServList>", *leaves(["monitorStart", "monitorStop"]), "</monitoringServList>",
    "<snapshotServList>", *leaves(["snapshotDevice"]), "</snapshotServList>",
    "<callControlServList>", *leaves(["answerCall", "clearConnection", "deflectCall", "holdCall", "makeCall",
                                      "retrieveCall", "singleStepTransfer"]), "</callControlServList>",
    "</supportedServices>", "<supportedEvents>", "<callControlEvtsList>",
    *leaves(["connectionCleared", "delivered", "diverted", "established", "failed", "held", "netwReached",
             "retrieved", "serviceInitiated", "transferred"]),
    "</callControlEvtsList>", "</supportedEvents>", "</GetCSTAFeaturesResponse>")

GOLDEN_SNAPSHOT = lines(
    '<?xml version="1.0" encoding="utf-8"?>', '<SnapshotDeviceResponse xmlns="%s">' % ED4,
    "<crossRefIDorSnapshotData>", "<snapshotData />", "</crossRefIDorSnapshotData>", "</SnapshotDeviceResponse>")


def shown(root):
    return ET.tostring(root).decode()


def logged_in(tls, user="40", password="web-40-secret", domain="pbx.example"):
    """A connection with a new session; its id in `session`."""
    c = Conn(TLS_PORT if tls else PORT, tls)
    root = c.login(user, password, domain)
    if root.tag != "StartApplicationSessionPosResponse":
        raise AssertionError("login of %s: %s" % (user, shown(root)))
    c.session = text(root, "sessionID")
    return c


def expect_error(root, value, what):
    got = error_of(root)
    return None if got == value else "%s: %s instead of %s" % (what, shown(root), value)


def login_forms(tls):
    for user, domain in (("40", "pbx.example"), ("40@pbx.example", None)):
        c = Conn(TLS_PORT if tls else PORT, tls)
        before = c.call("GetCSTAFeatures")
        if error_of(before) != "invalidSessionID":
            return "no session before the login: %s" % shown(before)
        root = c.login(user, "web-40-secret", domain)
        if root.tag != "StartApplicationSessionPosResponse":
            return "%s: %s" % (user, shown(root))
        session = text(root, "sessionID")
        if len(session) != 20 or not session.isalnum() or session.lower() != session:
            return "session id %r" % session
        if text(root, "actualProtocolVersion") != ED4 or text(root, "actualSessionDuration") != "60":
            return "%s: %s" % (user, shown(root))
        if c.call_text("GetCSTAFeatures") != GOLDEN_FEATURES:
            return "%s: no session after the login" % user
    return None


def durations(tls):
    table = [("30", "30"), ("600", "60"), (None, "60")] if MODE == "main" else [("600", "60"), (None, "60")]
    for asked, given in table:
        c = Conn(TLS_PORT if tls else PORT, tls)
        root = c.login("40", "web-40-secret", "pbx.example", asked)
        if text(root, "actualSessionDuration") != given:
            return "asked %s: %s" % (asked, shown(root))
        reset = c.call("ResetApplicationSessionTimer", "<sessionID>%s</sessionID><requestedSessionDuration>%s"
                       "</requestedSessionDuration>" % (text(root, "sessionID"), asked or ""), SESSION_NS)
        if reset.tag != "ResetApplicationSessionTimerPosResponse" or text(reset, "actualSessionDuration") != given:
            return "reset %s: %s" % (asked, shown(reset))
    if MODE != "main":
        return None
    c = Conn(TLS_PORT if tls else PORT, tls)
    root = c.login("40", "web-40-secret", "pbx.example", "0")
    if text(root, "actualSessionDuration") != "0":
        return "asked 0: %s" % shown(root)
    time.sleep(0.2)
    return expect_error(c.call("GetCSTAFeatures"), "invalidSessionID", "after a duration of 0")


def refused(tls):
    for user, password, domain in (("40", "wrong", "pbx.example"), ("42", "", "pbx.example"),
                                   ("40", "web-40-secret", "nowhere.invalid"), ("cti", "", "c.example")):
        c = Conn(TLS_PORT if tls else PORT, tls)
        fault = expect_error(c.login(user, password, domain), "serverResourcesBusy", "%s@%s" % (user, domain))
        fault = fault or expect_error(c.call("GetCSTAFeatures"), "invalidSessionID", "after a refusal")
        if fault:
            return fault
    return None


def domain_login(tls):
    c = logged_in(tls, "cti", "cti-secret")
    root = c.monitor("41")
    if root.tag != "MonitorStartResponse":
        return "domain-level monitor of 41: %s" % shown(root)
    return None


def foreign_sessions(tls):
    c = logged_in(tls)
    if REST_SESSION:
        fault = expect_error(c.call("ResetApplicationSessionTimer", "<sessionID>%s</sessionID>" % REST_SESSION,
                                    SESSION_NS), "invalidSessionID", "reset of a REST session")
        if fault:
            return fault
        fault = expect_error(c.call("StopApplicationSession", "<sessionID>%s</sessionID>" % REST_SESSION,
                                    SESSION_NS), "invalidSessionID", "stop of a REST session")
        if fault:
            return fault
    b = logged_in(tls, "45", "web-b45", "b.example")
    b_session = b.session
    b_monitor = text(b.monitor("45"), "monitorCrossRefID")
    fault = expect_error(c.call("ResetApplicationSessionTimer", "<sessionID>%s</sessionID>" % b_session, SESSION_NS),
                         "invalidSessionID", "reset of b.example's session")
    fault = fault or expect_error(c.call("MonitorStop", "<monitorCrossRefID>%s</monitorCrossRefID>" % b_monitor,
                                         SESSION_NS), "invalidMonitorCrossRefID", "stop of b.example's monitor")
    if fault:
        return fault
    # Another domain's session is answered as one that does not exist: it
    # was not stopped.
    for other in (b_session, "nosuchsession00000000"):
        fault = expect_error(c.call("StopApplicationSession", "<sessionID>%s</sessionID>" % other, SESSION_NS),
                             "invalidSessionID", "stop of %s" % other)
        if fault:
            return fault
    if b.call_text("GetCSTAFeatures") != GOLDEN_FEATURES:
        return "b.example's session stopped by pbx.example"
    stopped = b.call("MonitorStop", "<monitorCrossRefID>%s</monitorCrossRefID>" % b_monitor, SESSION_NS)
    if stopped.tag != "MonitorStopResponse":
        return "b.example's monitor gone: %s" % shown(stopped)
    own = c.call("StopApplicationSession", "<sessionID>%s</sessionID>" % c.session, SESSION_NS)
    if own.tag != "StopApplicationSessionPosResponse":
        return "own stop: %s" % shown(own)
    if b.call("StopApplicationSession", "<sessionID>%s</sessionID>" % b_session, SESSION_NS).tag != \
            "StopApplicationSessionPosResponse":
        return "b.example's own stop not answered"
    fault = expect_error(b.call("GetCSTAFeatures"), "invalidSessionID", "b.example after its own stop")
    return fault or expect_error(c.call("GetCSTAFeatures"), "invalidSessionID", "after its own stop")


def queries(tls):
    c = logged_in(tls)
    for name, golden in (("GetSwitchingFunctionCaps", GOLDEN_CAPS), ("GetCSTAFeatures", GOLDEN_FEATURES),
                         ("SnapshotDevice", GOLDEN_SNAPSHOT)):
        got = c.call_text(name, "<snapshotObject>40</snapshotObject>")
        if got != golden:
            return "%s: %r" % (name, got)
    invoke = "q\x7f&7"
    c.send(frame(invoke, document("GetLogicalDeviceInformation", "<device>99</device>")))
    fault = expect_error(parse(c.reply(invoke)), "invalidDeviceID", "unknown device")
    if fault:
        return fault
    root = c.call("GetLogicalDeviceInformation", '<csta:device xmlns:csta="%s">41@x</csta:device>' % ED4)
    if (text(root, "hasPhysicalElement"), text(root, "appearanceAddressable")) != ("false", "false") or \
            len(root.find("otherPhysicalDeviceList")):
        return "41 without phones: %s" % shown(root)
    return None


def monitors(tls):
    c = logged_in(tls)
    first = c.monitor("41@anything")
    second = c.monitor("41")
    ids = text(first, "monitorCrossRefID"), text(second, "monitorCrossRefID")
    if first.tag != "MonitorStartResponse" or not ids[0] or ids[0] == ids[1]:
        return "two starts: %s %s" % (shown(first), shown(second))
    if first.find("activeCalls") is not None or text(first, "actualMonitorMediaClass/voice") != "true":
        return "without reportStatus: %s" % shown(first)
    fault = expect_error(c.call("MonitorStop", "<monitorCrossRefID>%s</monitorCrossRefID>" % ids[0], SESSION_NS),
                         "invalidMonitorCrossRefID", "the replaced monitor")
    if fault:
        return fault
    if c.call("MonitorStop", "<monitorCrossRefID>%s</monitorCrossRefID>" % ids[1], SESSION_NS).tag != \
            "MonitorStopResponse":
        return "stop of the second monitor"
    report = c.monitor("41", "TRUE")
    if report.find("activeCalls") is None or len(report.find("activeCalls")):
        return "reportStatus without calls: %s" % shown(report)
    fault = expect_error(c.monitor("45"), "invalidMonitorObject", "b.example's device")
    fault = fault or expect_error(c.call("MonitorStop", "", SESSION_NS), "invalidMonitorCrossRefID", "no id")
    if fault:
        return fault
    watcher = logged_in(tls, "43", "web-43-secret")
    fault = expect_error(watcher.monitor("41"), "privilegeViolation", "43 watching 41")
    if fault:
        return fault
    if watcher.monitor("43").tag != "MonitorStartResponse":
        return "43 watching itself refused"
    return None


def bad_input(tls):
    """Without a session every frame is "invalidSessionID"; with one, each
    gets its handler's or the link's answer."""
    split = frame("b006", document("GetSwitchingFunctionCaps"))
    for c, session in ((Conn(TLS_PORT if tls else PORT, tls), False), (logged_in(tls), True)):
        # A connection becomes a CSTA link by a first frame whose XML begins
        # with "<".
        for invoke, xml, wanted in (("b005", '<?xml version="1.0"?><MonitorStart xmlns="x"><monitorObject>',
                                     "invalidMonitorObject"),
                                    ("b002", "no element here", "serviceNotSupported"),
                                    ("b003", document("csta:FrobnicateCall"), "serviceNotSupported"),
                                    ("b004", document("GenerateDigits", "<charactersToSend>1</charactersToSend>"),
                                     "serviceNotSupported")):
            c.send(frame(invoke, xml))
            fault = expect_error(parse(c.reply(invoke)), wanted if session else "invalidSessionID", xml)
            if fault:
                return fault
        for part in (split[:5], split[5:40], split[40:]):
            c.send(part)
            time.sleep(0.2)
        answer = c.reply("b006")
        if answer != GOLDEN_CAPS if session else error_of(parse(answer)) != "invalidSessionID":
            return "split frame: %r" % answer
    return None


def device_list(c):
    """The reply's cross-reference id and the SwitchingFunctionDevices
    messages that follow it, as (xml text, parsed)."""
    reply = parse(c.call_text("GetSwitchingFunctionDevices"))
    xref = text(reply, "serviceCrossRefID")
    if len(xref) != 20:
        raise AssertionError("cross-reference id %r" % xref)
    if not c.wait(lambda events: any(e.tag == "SwitchingFunctionDevices" and text(e, "lastSegment") == "true"
                                     for e in events)):
        raise AssertionError("no last segment")
    return xref, [(x, parse(x)) for x in c.events]


def devices(tls):
    xref, segments = device_list(logged_in(tls))
    if len(segments) != 1 or text(segments[0][1], "serviceCrossRefID") != xref:
        return "pbx.example: %s" % [x for x, _ in segments]
    names = [text(d, "deviceID") for d in segments[0][1].iter("device")]
    if names != ["10", "100", "2", "40", "41", "42", "43"]:
        return "pbx.example's devices %s" % names
    xref, segments = device_list(logged_in(tls, "big", "web-big", "big.example"))
    names = []
    for i, (xml, root) in enumerate(segments):
        if len(xml.encode()) + 8 > 65535 or text(root, "serviceCrossRefID") != xref:
            return "segment %d: %d bytes, %s" % (i, len(xml.encode()), text(root, "serviceCrossRefID"))
        if text(root, "lastSegment") != ("true" if i == len(segments) - 1 else "false"):
            return "segment %d of %d: lastSegment %s" % (i, len(segments), text(root, "lastSegment"))
        for d in root.iter("device"):
            names.append(text(d, "deviceID"))
            if text(d, "deviceID") != "big" and not text(d, "name").startswith("A & <long> name of "):
                return "display name %r" % text(d, "name")
    wanted = sorted(["big"] + [str(n) for n in range(1000, 4000)], key=lambda n: n.encode())
    if len(segments) < 2 or names != wanted:
        return "%d segments, %d names" % (len(segments), len(names))
    return None


def close_with_monitor(tls):
    c = logged_in(tls)
    if c.monitor("41").tag != "MonitorStartResponse":
        return "monitor"
    c.close()
    return None


CASES = {
    "main": [("login_forms", login_forms), ("durations", durations), ("refused", refused),
             ("domain_login", domain_login), ("foreign_sessions", foreign_sessions), ("queries", queries),
             ("monitors", monitors), ("bad_input", bad_input)],
    "bound": [("durations", durations)],
    "close": [("close", close_with_monitor)],
    "devices": [("devices", devices)],
    "foreign": [("foreign_sessions", foreign_sessions)],
}[MODE]

for tls in (False, True):
    run_cases([("%s/%s" % (name, "tls" if tls else "tcp"), case) for name, case in CASES], tls)
