#!/usr/bin/env python3
"""The users' browser phone (client_phone_interop.cpp): extension 110 in
headless Chromium with a 440 Hz microphone file, baresip 111 (880 Hz,
auto-answer, a console to make it dial) on loopback.  The transfers'
records are read back over REST and in the domain administrator's list.

"Hears" is the dominant frequency of the received audio within 10 Hz,
above a level floor: in the browser by a WebAudio analyser on the remote
track (the test's own, attached to the panel's audio element), at baresip
from the file of what it decoded."""
import json
import os
import re
import time

import baresip_peer
import client
from client import expect
from tone_power import power

ARGUMENTS_OF = lambda server_dir, microphone="microphone.wav": (  # noqa: E731 - the browser's fake devices
    "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
    "--use-file-for-fake-audio-capture=" + os.path.join(server_dir, microphone),
    "--allow-loopback-in-peer-connection", "--autoplay-policy=no-user-gesture-required")

import sys  # noqa: E402 - the server's directory is the fourth argument
c = client.client_from_arguments(arguments=ARGUMENTS_OF(sys.argv[4]))
PEERS = baresip_peer.Phones(c.server_dir)
PHONES = PEERS.phones
USER = "110@pbx.test"

c.keep_connections()
# The titles of the notifications the page shows.
c.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
window.__notices = [];
if (window.Notification) {
  const Shown = window.Notification;
  window.Notification = class extends Shown {
    constructor(title, options) { super(title, options); window.__notices.push(title); }
  };
}
"""})
# The summary element with this text.
FIND_BY_TEXT_SUMMARY = """
return [...document.querySelectorAll("summary")].find((e) => e.textContent.trim() === arguments[0]) || null;
"""
# 113's browser, started by the first case that needs it.
second = None
# Seconds from 111's answer of the first call until it heard the browser.
first_call_audio = None


def decoded(extension):
    """The samples baresip `extension` decoded in its newest call."""
    return baresip_peer.decoded(PHONES[extension]["dir"])


def tone_of(samples, tones=(440, 550, 660, 880)):
    """The tone among `tones` that dominates the samples (ten times each
    other one, above a level floor), or 0."""
    powers = [power(samples, hz) for hz in tones]
    best = max(range(len(tones)), key=lambda i: powers[i])
    alone = powers[best] > 1e9 and all(powers[best] > 10 * p for i, p in enumerate(powers) if i != best)
    return tones[best] if alone else 0


def phone_hears(extension, hz, seconds=3.0):
    """Waits until the last half second baresip decoded holds `hz`."""
    end = time.monotonic() + seconds
    last = 0
    while time.monotonic() < end:
        samples = decoded(extension)[-4000:]
        last = tone_of(samples) if len(samples) == 4000 else 0
        if last == hz:
            return
        time.sleep(0.2)
    raise client.Failed("%s did not hear %d Hz within %.0f s (heard %d)" % (extension, hz, seconds, last))


def audio_wait(extension, hz):
    """Seconds from `extension`'s answer of its newest call until it first
    heard `hz` from the browser, on the phone's own clocks."""
    return baresip_peer.first_audio(PHONES[extension]["dir"], lambda samples: tone_of(samples) == hz)


def phone_hears_all(extension, tones, seconds=5.0):
    """Waits until the last half second baresip decoded holds each of
    `tones` above the level floor (a room's mix)."""
    end = time.monotonic() + seconds
    powers = []
    while time.monotonic() < end:
        samples = decoded(extension)[-4000:]
        powers = [power(samples, hz) for hz in tones] if len(samples) == 4000 else []
        if powers and all(p > 1e9 for p in powers):
            return
        time.sleep(0.2)
    raise client.Failed("%s did not hear all of %r within %.0f s (powers %r)" % (extension, tones, seconds, powers))


def registrations():
    return json.dumps(c.rest("boss", "GET", "/rest/domain/pbx.test/registrations"))


def signed_in():
    c.log_in("boss", "boss@pbx.test", "Boss-Pass-19x")
    c.sign_in(USER, "Web-Pass-110x", "usr_index.htm")
    c.shows("Browser phone")
    c.look("phone-off")
    c.driver.find_element("css selector", "[role=switch]").click()
    c.shows("Ready")
    expect("calvorn-WebRTC" in registrations(), "the browser is not registered: " + registrations())


def dial_111():
    global first_call_audio
    c.type("Number", "111")
    c.button("Call").click()
    try:
        c.shows("In call", client.CALL_UP_SECONDS)
    except client.Failed:
        raise client.Failed("no call: %r" % c.driver.get_log("browser"))
    c.wait('return window.__pcs.length && window.__pcs[window.__pcs.length - 1].connectionState === "connected"',
           "the call's connection did not connect")
    started = time.monotonic()
    c.hears(880)
    phone_hears("111", 440, 3.0 - (time.monotonic() - started) + 0.5)
    first_call_audio = audio_wait("111", 440)
    counts = [0, 0]
    end = time.monotonic() + 5
    while time.monotonic() < end and not (counts[0] > 50 and counts[1] > 50):
        counts = c.audio_stats()
    expect(counts[0] > 50 and counts[1] > 50, "RTP in/out: %r" % counts)
    c.look("phone-call")

    # Hold: 111 no longer hears 440 Hz; the user's calls say so.
    c.button("Hold").click()
    c.shows("On hold")
    c.wait_for(lambda: tone_of(decoded("111")[-4000:]) != 440, "111 still hears 440 Hz while held", 5)
    calls = json.dumps(c.rest("boss", "GET", "/rest/user/110@pbx.test/calls"))
    expect('"hold": true' in calls or '"hold":true' in calls, "the user's calls do not show hold: " + calls)
    c.button("Resume").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    phone_hears("111", 440, 5)
    c.hears(880, seconds=5)

    # Mute: the same.
    c.button("Mute").click()
    c.shows("In call, muted")
    c.wait_for(lambda: tone_of(decoded("111")[-4000:]) != 440, "111 still hears 440 Hz while muted", 5)
    c.button("Unmute").click()
    phone_hears("111", 440, 5)

    # The extension's calls list the call; hanging it up there ends it.
    c.shows("Calls of my extension")
    c.shows("Bert Desk (111) · in call")
    c.driver.find_element("css selector", "section.own-calls button.danger").click()
    c.shows("Call ended")
    c.wait_for(lambda: "BYE" in PEERS.log("111") or "terminated" in PEERS.log("111"),
               "111 was not told of the hang-up", 10)
    c.wait_for(lambda: "Calls of my extension" not in c.text(), "the ended call stays in the extension's calls", 10)
    cdrs = c.rest("boss", "GET", "/rest/domain/pbx.test/cdrs?page=1&size=10&user=110")
    expect("111" in json.dumps(cdrs), "no call record of 110 to 111: %r" % cdrs)


def incoming():
    log_before = len(PEERS.log("111"))
    PEERS.type("111", "/dial sip:110@pbx.test")
    c.shows("Incoming call from Bert Desk (111)")
    c.look("phone-ringing")
    c.button("Reject").click()
    end = time.monotonic() + 10
    while "486" not in PEERS.log("111")[log_before:] and time.monotonic() < end:
        time.sleep(0.1)
    expect("486" in PEERS.log("111")[log_before:], "111 did not get 486: " + "\n".join(
        l for l in PEERS.log("111")[log_before:].split("\n") if re.match(r"(call|SIP/2.0|INVITE|CANCEL|BYE|111@)", l)))
    c.shows("Call rejected")

    PEERS.type("111", "/dial sip:110@pbx.test")
    c.shows("Incoming call from Bert Desk (111)")
    c.button("Answer").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    c.hears(880, seconds=5)
    phone_hears("111", 440, 5)
    PEERS.type("111", "/hangup")
    c.shows("Call ended")

    PEERS.type("111", "/dial sip:110@pbx.test")
    c.shows("Incoming call from Bert Desk (111)")
    PEERS.type("111", "/hangup")
    c.wait_for(lambda: "Incoming call from" not in c.text(), "the banner stays after the caller gave up", 10)
    c.shows("Missed call")


def calls_shown():
    return len(c.driver.find_elements("css selector", "aside.phone section.call"))


def hang_up_all():
    while calls_shown():
        c.button("Hang up").click()
        c.wait_for(lambda: True, "")
        time.sleep(0.2)


def call_waiting():
    c.type("Number", "111")
    c.button("Call").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    c.hears(880, seconds=5)
    PEERS.type("112", "/dial sip:110@pbx.test")
    c.shows("Call waiting: 112")
    c.look("phone-waiting")
    c.button("Answer").click()
    c.shows("On hold")
    calls = json.dumps(c.rest("boss", "GET", "/rest/user/110@pbx.test/calls"))
    expect('"hold": true' in calls or '"hold":true' in calls, "111 is not held: " + calls)
    c.hears(660, seconds=5)
    c.button("Resume").click()
    c.wait_for(lambda: len(c.driver.find_elements("css selector", "section.call.held")) == 1 and
               "111" in c.driver.find_element("css selector", "section.call.talking").text,
               "switching back did not resume 111", 10)
    c.hears(880, seconds=5)
    hang_up_all()
    c.shows("Call ended")


# The records of the transfers, by case, for the administrator's list.
TRANSFERS = {}


def user_of(address):
    """The user part of a SIP address ("" for none)."""
    found = re.search(r"sips?:([^@;>]+)@", address or "")
    return found.group(1) if found else ""


def newest_record_id():
    newest = c.rest("boss", "GET", "/rest/domain/pbx.test/cdrs?page=1&size=1")
    return newest[0]["id"] if newest else 0


def records_after(first_id):
    """The domain's records written after `first_id`, oldest first."""
    listed = c.rest("boss", "GET", "/rest/domain/pbx.test/cdrs?page=1&size=10")
    return sorted((r for r in listed if r["id"] > first_id), key=lambda r: r["id"])


def parties(record):
    """From, To and who transferred, as users."""
    return user_of(record["from"]), user_of(record["to"]), user_of(record.get("referred_by"))


def live_parties():
    return [(user_of(x["from"]), user_of(x["to"])) for x in c.rest("boss", "GET", "/rest/domain/pbx.test/calls")]


def history_rows(extension, count):
    return c.rest("boss", "GET", "/rest/user/%s@pbx.test/history?page=1&size=%d" % (extension, count))["data"]


def blind_transfer():
    """110 sends 111 on to 112: while they talk the domain's live calls show
    111 with 112.  Each talk has its record: 110 with 111 up to the
    transfer, then 111 with 112, which names 110 as who transferred them;
    111's history holds both talks, 112's the one with 111, and 110's
    history screen the call with 111."""
    before = newest_record_id()
    c.type("Number", "111")
    c.button("Call").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    c.hears(880, seconds=5)
    c.type("Transfer to", "112")
    c.button("Transfer").click()
    c.wait_for(lambda: calls_shown() == 0, "110's call stays after the transfer", 10)
    phone_hears("112", 880, 8)
    phone_hears("111", 660, 8)
    c.wait_for(lambda: live_parties() == [("111", "112")], lambda: "the live calls show %s" % live_parties(), 10)
    PEERS.type("111", "/hangup")
    records = c.wait_for(lambda: (lambda r: r if len(r) == 2 else None)(records_after(before)),
                         lambda: "not two records: %s" % records_after(before), 20)
    first, second = records
    expect(parties(first) == ("110", "111", "") and parties(second) == ("111", "112", "110"),
           "the records name %s" % [parties(r) for r in records])
    expect(float(second["start"]) > float(first["connect"]) and float(second["start"]) <= float(first["end"]),
           "the talk with 112 starts at the transfer: %s" % records)
    expect(all(len(r["extensions"]) == 2 for r in records), "the records list %s" % [r["extensions"] for r in records])
    expect(";tag=" not in second["referred_by"], "who transferred is named with a tag: %r" % second["referred_by"])
    said = lambda row: (row["from-number"], row["to-number"], user_of(row["referred_by"]))  # noqa: E731
    rows = [said(r) for r in history_rows("111", 2)]
    expect(rows == [("111", "112", "110"), ("110", "111", "")], "111's history reads %s" % rows)
    rows = [said(r) for r in history_rows("112", 1)]
    expect(rows == [("111", "112", "110")], "112's history reads %s" % rows)
    c.link("Call history").click()
    c.wait_for(lambda: next(iter(c.rows("section.history")), [None, None])[:2] == ["Bert Desk (111)", "Outgoing"],
               lambda: "110's history screen shows %s" % c.rows("section.history")[:1])
    TRANSFERS["blind"] = records


def two_calls():
    """110 talks to 111, holds it and calls 112."""
    c.type("Number", "111")
    c.button("Call").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    c.hears(880, seconds=5)
    c.button("Hold").click()
    c.shows("On hold")
    c.type("Number", "112")
    c.button("Call").click()
    c.wait_for(lambda: len(c.driver.find_elements("css selector", "section.call.talking")) == 1,
               "the second call was not answered", 10)
    c.hears(660, seconds=5)
    phone_hears("112", 440, 8)
    # The consultation call's audio starts as fast as the first call's:
    # both measured at the phone from its answer (a second would be
    # heard as silence).
    wait = audio_wait("112", 440)
    bound = max(1.0, (first_call_audio or 0) + 0.5)
    expect(wait is not None and wait <= bound, "112 heard the browser %s s after its answer, the first call's 111 "
           "after %s s (at most %.1f s)" % (wait, first_call_audio, bound))


def attended_transfer():
    """110 joins the held 111 with 112: 110's two calls keep their records,
    answered, and the joined call has its own, naming 110."""
    before = newest_record_id()
    two_calls()
    c.button("Connect the held call").click()
    c.wait_for(lambda: calls_shown() == 0, "110's calls stay after the transfer", 10)
    phone_hears("112", 880, 8)
    phone_hears("111", 660, 8)
    c.wait_for(lambda: live_parties() == [("111", "112")], lambda: "the live calls show %s" % live_parties(), 10)
    PEERS.type("111", "/hangup")
    records = c.wait_for(lambda: (lambda r: r if len(r) == 3 else None)(records_after(before)),
                         lambda: "not three records: %s" % records_after(before), 20)
    expect(sorted(parties(r) for r in records) == [("110", "111", ""), ("110", "112", ""), ("111", "112", "110")],
           "the records name %s" % [parties(r) for r in records])
    expect(all(r["connect"] for r in records), "a record not answered: %s" % records)
    expect(len({r["call_id"] for r in records}) == 3, "the records share a Call-ID: %s" % records)
    TRANSFERS["attended"] = records


def conference():
    two_calls()
    try:
        c.button("Into the conference").click()
        c.wait_for(lambda: calls_shown() == 1 and c.driver.find_elements("css selector", "section.call.talking"),
                   "the held call stays beside the conference, or the call in the room is not the talking one", 10)
        # The browser's leg re-negotiates into the room: on a loaded machine
        # its audio may take seconds more to come back.
        phone_hears_all("111", (660, 440), 15)
        c.look("phone-conference")
    finally:
        hang_up_all()
        PEERS.type("111", "/hangup")
        PEERS.type("112", "/hangup")


def attendant_key():
    """The pad's 2 in a call to the auto attendant 70 rings 112."""
    c.type("Number", "70")
    c.button("Call").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    # The keys go as telephone events in the call's audio, which the
    # attendant takes once it has heard the caller for the setting
    # time_before_dtmf (330 ms), as after the first words of its greeting.
    c.wait_for(lambda: c.audio_stats()[1] > 25, "the browser sent no audio to the attendant", 10)
    c.button("2").click()
    phone_hears("112", 440, 8)
    c.button("Hang up").click()
    c.shows("Call ended")


def mailbox_answers():
    """A call to 113, which has no phone yet, is taken by its mailbox: the
    panel says so rather than "In call"."""
    c.type("Number", "113")
    c.button("Call").click()
    c.shows("Voicemail of Cleo Browser (113)", client.CALL_UP_SECONDS + 10)
    expect("(113) · In call" not in c.text(), "the panel says 113 · In call")
    c.look("phone-voicemail")
    c.button("Hang up").click()
    c.shows("Call ended")


def control_character():
    c.field("Number").click()
    c.driver.execute_cdp_cmd("Input.insertText", {"text": "11\u00011"})
    c.button("Call").click()
    c.shows("The number contains a control character")
    expect("In call" not in c.text() and "Calling" not in c.text(), "a call started")


def browser_registrations():
    """110's registrations from a browser."""
    return sum(1 for r in c.rest("boss", "GET", "/rest/domain/pbx.test/registrations")
               if r.get("user") == "110" and r.get("ua") == "calvorn-WebRTC")


def cleo():
    """113's browser, signed in with its phone on."""
    global second
    if second is None:
        second = client.Client(c.base, c.spki, os.path.join(c.directory, "113"),
                               arguments=ARGUMENTS_OF(c.server_dir, "microphone-113.wav"))
        second.keep_connections()
        # Its looks read the server's files as the first browser's do.
        second.server_dir = c.server_dir
        second.sign_in("113@pbx.test", "Web-Pass-113x", "usr_index.htm")
        second.driver.find_element("css selector", "[role=switch]").click()
        second.shows("Ready")
    return second


def hang_up_both(b):
    """Whatever a failed case left: every call of both browsers ends."""
    for browser in (c, b):
        for button in browser.driver.find_elements("css selector", "aside.phone section.call button.danger"):
            try:
                button.click()
            except Exception:  # noqa: BLE001 - the call went meanwhile
                pass


def browser_to_browser():
    b = cleo()
    try:
        c.type("Number", "113")
        c.button("Call").click()
        b.shows("Incoming call from Ada Browser (110)")
        b.button("Answer").click()
        c.shows("In call", client.CALL_UP_SECONDS)
        c.hears(550, seconds=10)
        b.hears(440, seconds=10)
        c.button("Hang up").click()
        b.shows("Call ended")
        b.check_logs()
    finally:
        hang_up_both(b)


def park_and_retrieve():
    b = cleo()
    c.type("Number", "111")
    c.button("Call").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    c.hears(880, seconds=5)
    c.button("Park").click()
    c.shows("Parked on 700")
    orbits = c.rest("boss", "GET", "/rest/user/110@pbx.test/orbits")
    expect(any(o["name"] == "700" and o["calls"] for o in orbits), "orbit 700 holds no call: %r" % orbits)
    # The note is said in the language of the moment.
    c.language("de")
    c.shows("Geparkt auf 700")
    expect("Parked on 700" not in c.text(), "the note stays English in German")
    c.language("en")
    c.shows("Parked on 700")
    codes = c.rest("boss", "GET", "/rest/user/113@pbx.test/starcodes")
    b.type("Number", codes["code_retrieve"] + "700")
    b.button("Call").click()
    try:
        b.hears(880, seconds=10)
        phone_hears("111", 550, 10)
        # Retrieved, the call is no longer parked on the panel either.
        c.wait_for(lambda: "Parked on 700" not in c.text(), "the note of the call retrieved stays", 20)
        b.button("Hang up").click()
        b.check_logs()
    finally:
        hang_up_both(b)


def messages_of(extension, kind):
    """The messages of that type in the extension's mailbox, newest first."""
    return [m for m in c.rest("boss", "GET", "/rest/user/%s@pbx.test/messages?api=2&page=1&size=50" % extension)["data"]
            if m["type"] == kind]


def recording():
    """Record on, then off about 10 s after the server began the recording
    (the start it stamped on the message): one recording of 110, which an
    ad-hoc recording leaves in the mailbox, as long as the server recorded
    between that start and its handling of the stop (after the click, before
    the length was written)."""
    recordings = lambda: messages_of("110", "rec")  # noqa: E731
    before = {m["id"] for m in recordings()}
    c.type("Number", "111")
    c.button("Call").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    c.hears(880, seconds=5)
    c.button("Record").click()
    row = c.wait_for(lambda: next((m for m in recordings() if m["id"] not in before), None), "no recording started", 10)
    started = float(row["start"])
    time.sleep(max(0.0, started + 10 - time.time()))
    stop_after = time.time()
    c.button("Stop recording").click()
    c.button("Hang up").click()
    c.shows("Call ended")
    done = c.wait_for(lambda: next((m for m in recordings() if m["id"] == row["id"] and m["duration"]), None),
                      lambda: "the recording has no length: %r" % recordings(), 10)
    stop_before = time.time()
    duration = float(done["duration"])
    expect(stop_after - started - 1 <= duration <= stop_before - started + 1,
           "the recording lasts %r s, the server recorded from %.3f to between %.3f and %.3f" %
           (duration, started, stop_after, stop_before))


def recorded_calls():
    """110's Recordings screen lists the call it recorded, with 111 as the
    other party, its time and length, Play and Delete; Voicemail labels it a
    call recording; Delete, confirmed, removes it (read back over REST)."""
    recorded = messages_of("110", "rec")
    expect(recorded, "no call recording of 110")
    c.link("Recordings").click()
    c.shows("Calls you recorded")
    row = c.wait_for(lambda: next((r for r in c.rows("section.call-recordings") if "Bert Desk (111)" in r), None),
                     lambda: "the recorded call is not listed: %s" % c.rows("section.call-recordings"))
    expect(not any("Ada Browser" in cell for cell in row), "the user named as the other party: %s" % row)
    c.wait_for(lambda: c.driver.find_elements("css selector", "section.call-recordings button[aria-label^='Play']"),
               "no Play on the recorded call")
    c.look("recordings-calls")
    c.link("Voicemail").click()
    c.wait_for(lambda: any("Call recording (see Recordings)" in r for r in c.rows()),
               lambda: "Voicemail does not label the recording: %s" % c.rows())
    c.link("Recordings").click()
    c.shows("Calls you recorded")
    sent = c.asks_first("Delete", "Delete", "DELETE", r"/message/%s" % recorded[0]["id"],
                        asks="Delete the recording of the call with Bert Desk (111)?", done="The recording is deleted.")
    expect(sent, "no DELETE of the message")
    c.wait_for(lambda: all(m["id"] != recorded[0]["id"] for m in messages_of("110", "rec")),
               "the recording stays in the mailbox")
    c.shows("You have recorded no calls.")


def offer_keys():
    """110 calls 113, whose browser rings and is not answered: after 113's
    mailbox delay 110 is offered the callback and the mailbox.  Key 1: the
    callback, and the server ends the call; key 2: 113's mailbox takes the
    call and 110's words (the microphone's 440 Hz); no key: the offer plays
    twice, then the mailbox takes the call.  The messages are stored, the
    callback leaves none."""
    b = cleo()
    c.rest("boss", "POST", "/rest/domain/pbx.test/user_settings/113", {"mb_timeout": "2"})
    try:
        for key in ("1", "2", None):
            stored = [m["id"] for m in messages_of("113", "vmail")]
            c.type("Number", "113")
            c.button("Call").click()
            b.shows("Incoming call from Ada Browser (110)")
            # The offer answers the call.
            c.shows("In call", 20)
            c.wait_for(lambda: c.audio_stats()[1] > 25, "the browser sent no audio to the offer", 10)
            if key == "1":
                c.button("1").click()
                c.shows("Call ended", 20)
                expect([m["id"] for m in messages_of("113", "vmail")] == stored, "a message stored after the key 1")
                continue
            if key:
                c.button(key).click()
            # The mailbox records once its greeting is over (a "com" row),
            # at most two offers and the greeting later.
            recording = c.wait_for(lambda: next((m for m in messages_of("113", "com") if m["id"] not in stored), None),
                                   lambda: "the mailbox does not record: %r" % messages_of("113", "vmail"), 45)
            # 110 speaks for three seconds from the start the server stamped.
            time.sleep(max(0.0, float(recording["start"]) + 3 - time.time()))
            c.button("Hang up").click()
            c.shows("Call ended")
            c.wait_for(lambda: len(messages_of("113", "vmail")) == len(stored) + 1, "no message stored", 15)
        # The two calls the mailbox took are the mailbox's in 113's history,
        # the one 110 left for a callback is not.
        kinds = [r["type"] for r in history_rows("113", 3)]
        expect(kinds[:2] == ["mailbox", "mailbox"] and kinds[2] != "mailbox", "113's history reads %s" % kinds)
        b.check_logs()
    finally:
        c.rest("boss", "POST", "/rest/domain/pbx.test/user_settings/113", {"mb_timeout": "30"})
        hang_up_both(b)


def messages_left():
    """113's Voicemail screen lists the two messages 110 left; Play plays
    one to its end, which marks it heard (read back over REST)."""
    b = cleo()
    b.link("Voicemail").click()
    b.wait_for(lambda: sum(1 for r in b.rows() if "Ada Browser (110)" in r) >= 2,
               lambda: "113's Voicemail lists %s" % b.rows())
    b.look("voicemail-left")
    newest = messages_of("113", "vmail")[0]
    plays = b.wait_for(lambda: b.driver.find_elements("css selector", "section.voicemail button[aria-label^='Play']"),
                       "no Play")
    plays[0].click()
    b.wait_for(lambda: next(m for m in messages_of("113", "vmail") if m["id"] == newest["id"])["isnew"] == "false",
               "the message played is not heard", 30)
    b.check_logs()


def pickup():
    """112 calls 111, which does not answer; 110 picks the call up with the
    pickup code and the extension."""
    PEERS.type("111", "/answermode manual")
    try:
        PEERS.type("112", "/dial sip:111@pbx.test")
        c.wait_for(lambda: "111" in json.dumps(c.rest("boss", "GET", "/rest/domain/pbx.test/calls")),
                   "112's call to 111 does not ring", 10)
        time.sleep(1.2)  # a pickup takes a call that has rung for a second
        codes = c.rest("boss", "GET", "/rest/user/110@pbx.test/starcodes")
        c.type("Number", codes["code_pickup"] + "111")
        c.button("Call").click()
        c.hears(660, seconds=8)
        phone_hears("112", 440, 8)
        c.button("Hang up").click()
    finally:
        PEERS.type("111", "/answermode auto")


def server_log():
    with open(os.path.join(c.server_dir, "server.log"), errors="replace") as f:
        return f.read()


def clear_refused():
    """110 asks over its WebSocket to clear a call between 112 and 111: the
    server refuses it and the call goes on."""
    PEERS.type("112", "/dial sip:111@pbx.test")
    try:
        calls = lambda: c.rest("boss", "GET", "/rest/domain/pbx.test/calls")  # noqa: E731
        # This call of 112 to 111, not one of an earlier case still ending.
        between = lambda call: "112" in call.get("from", "") and "111" in call.get("to", "") \
            and call.get("state") == "connected"  # noqa: E731
        c.wait_for(lambda: any(between(call) for call in calls()),
                   lambda: "112's call to 111 is not connected: %r" % calls(), 10)
        call = next(call for call in calls() if between(call))
        refusals = server_log().count("No permission to clear call")
        # The command no screen offers, sent as any program of the page's
        # origin could: on a WebSocket of its own with the session's cookie.
        c.driver.execute_script("""const ws = new WebSocket(location.origin.replace(/^http/, "ws") + "/websocket");
            ws.onopen = () => ws.send(JSON.stringify({ action: "clear-call", id: arguments[0] }));
            window.__clearSocket = ws;""", str(call["id"]))
        c.wait_for(lambda: server_log().count("No permission to clear call") > refusals,
                   "the server did not refuse the request", 10)
        expect(any(other["id"] == call["id"] for other in calls()), "the call of 112 ended")
        phone_hears("111", 660, 3)
        c.driver.execute_script("window.__clearSocket.close()")
    finally:
        PEERS.type("112", "/hangup")


def devices():
    """The microphone chosen stays in the browser and is the one a call
    sends."""
    from selenium.webdriver.support.ui import Select
    c.wait_for(lambda: c.driver.execute_script(FIND_BY_TEXT_SUMMARY, "Microphone and speaker"), "no device choice").click()
    c.choose("Microphone", "Fake Audio Input 1")
    c.open("usr_index.htm")
    c.shows("Ready")
    c.wait_for(lambda: c.driver.execute_script(FIND_BY_TEXT_SUMMARY, "Microphone and speaker"), "no device choice").click()
    # The devices are listed after the panel opens (the field is drawn anew).
    shown = [None]

    def kept():
        shown[0] = Select(c.field("Microphone")).first_selected_option.text
        return shown[0] == "Fake Audio Input 1"
    c.wait_for(kept, lambda: "the choice is not kept: %r" % shown[0])
    c.look("phone-devices")
    c.type("Number", "111")
    c.button("Call").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    phone_hears("111", 440, 5)
    label = c.driver.execute_script(
        "const pc = window.__pcs[window.__pcs.length - 1]; return pc.getSenders()[0].track.label;")
    expect(label == "Fake Audio Input 1", "the call sends from " + repr(label))
    c.button("Hang up").click()
    c.shows("Call ended")


def notification():
    """A call that rings before the page had a click also shows a
    notification."""
    c.driver.execute_cdp_cmd("Browser.grantPermissions", {"origin": c.base, "permissions": ["notifications"]})
    c.open("usr_index.htm")
    c.shows("Ready")
    PEERS.type("111", "/dial sip:110@pbx.test")
    c.shows("Incoming call from Bert Desk (111)")
    c.wait_for(lambda: "Incoming call from Bert Desk (111)" in c.driver.execute_script("return window.__notices"),
               lambda: "no notification: %r" % c.driver.execute_script("return window.__notices"), 5)
    PEERS.type("111", "/hangup")
    c.shows("Missed call")


def reconnected():
    """The WebSocket lost during a call: the call ends on screen, and the
    phone registers again once the connection is back."""
    c.type("Number", "111")
    c.button("Call").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    c.network_down()
    try:
        c.shows("The connection to the server was lost")
        expect(calls_shown() == 0, "the call stays on screen")
    finally:
        c.network_up()
    c.shows("Ready")
    c.wait_for(lambda: browser_registrations() == 1, lambda: "not registered again: " + registrations(), 10)
    # The server keeps the call until its media time-out: 111 ends it.
    PEERS.type("111", "/hangup")


def caller_id():
    """The caller ID chosen in the panel is the user's over REST."""
    from selenium.webdriver.support.ui import Select
    c.wait_for(lambda: c.driver.execute_script(FIND_BY_TEXT_SUMMARY, "Caller ID"), "no caller ID choice").click()
    second = c.wait_for(lambda: next(o.text for o in Select(c.field("Number shown to those you call")).options
                                     if o.get_attribute("value") == "+12125550102"), "+12125550102 is not offered")
    c.choose("Number shown to those you call", second)
    c.button("Use this number").click()
    c.shows("Your calls now show this number")
    ani = c.rest("boss", "GET", "/rest/user/110@pbx.test/ani")
    expect(ani["ani"] == second, "the caller ID is %r, not %r" % (ani, second))
    # The policy that lets users set any number gives a field to type it.
    c.rest("boss", "POST", "/rest/domain/pbx.test/settings", {"anipolicy": "ani"})
    try:
        summary = c.driver.execute_script(FIND_BY_TEXT_SUMMARY, "Caller ID")
        summary.click()
        summary.click()
        c.type("Number shown to those you call", "+12125550199")
        c.button("Use this number").click()
        c.shows("Your calls now show this number")
        ani = c.rest("boss", "GET", "/rest/user/110@pbx.test/ani")
        expect(ani["policy"] == "ani" and "2125550199" in ani["ani"], "the caller ID typed reads %r" % ani)
    finally:
        c.rest("boss", "POST", "/rest/domain/pbx.test/settings", {"anipolicy": "own"})
        c.rest("boss", "POST", "/rest/domain/pbx.test/user_settings/110", {"ani": "+12125550101 +12125550102"})


def transferred_to_110():
    """111 takes 112's call and transfers it to 110, which answers in the
    browser: 110's history says who transferred the call, as its row over
    REST names 111."""
    answered = PEERS.log("111").count("Call established")
    PEERS.type("112", "/dial sip:111@pbx.test")
    c.wait_for(lambda: PEERS.log("111").count("Call established") > answered, "111 did not answer 112", 10)
    PEERS.type("111", "/transfer sip:110@pbx.test")
    c.shows("Incoming call from 112", 10)
    c.button("Answer").click()
    c.shows("In call")
    c.hears(660, seconds=5)
    PEERS.type("112", "/hangup")
    c.wait_for(lambda: calls_shown() == 0, "110's call stays after 112 hung up", 10)
    newest = lambda: c.rest("boss", "GET", "/rest/user/110@pbx.test/history?page=1&size=1")["data"][0]  # noqa: E731
    row = c.wait_for(lambda: (lambda r: r if r["from-number"] == "112" else None)(newest()),
                     lambda: "110's history has no row of the call: %s" % newest(), 10)
    expect(user_of(row["referred_by"]) == "111", "110's history names %r as who transferred it" % row["referred_by"])
    c.link("Call history").click()
    # The newest row's Call column.
    said = c.wait_for(lambda: next((r[1] for r in c.rows("section.history")), None), "the history lists nothing")
    expect(re.fullmatch(r"Incoming, transferred by (.+ \(111\)|111)", said), "the newest call shows %r" % said)
    c.look("history-transferred")


def call_back():
    """Call back in the history calls in the browser when its phone is on."""
    c.open("usr_index.htm#/history")
    # The page opened anew registers its phone again first.
    c.shows("Ready")
    # The row whose other party is 111 (another names 111 as who transferred it).
    row = c.wait_for(lambda: next((r for r in c.driver.find_elements("css selector", "tr")
                                   if "Bert Desk (111)" in [d.text for d in r.find_elements("css selector", "td")]), None),
                     "no record of 111 in the history")
    row.find_element("xpath", ".//button[normalize-space()='Call back']").click()
    c.shows("In call", client.CALL_UP_SECONDS)
    phone_hears("111", 440, 5)
    c.button("Hang up").click()
    c.shows("Call ended")


def one_tab():
    """A second tab of the portal waits while the first has the phone and
    takes it over once the first is closed."""
    first = c.driver.current_window_handle
    c.driver.switch_to.new_window("tab")
    c.open("usr_index.htm")
    c.shows("The phone works in another tab")
    expect(browser_registrations() == 1, "two registrations: " + registrations())
    second = c.driver.current_window_handle
    c.driver.switch_to.window(first)
    c.driver.close()
    c.driver.switch_to.window(second)
    c.shows("Ready")
    c.wait_for(lambda: browser_registrations() == 1, lambda: "the second tab is not registered: " + registrations(), 10)


def switched_off():
    c.driver.find_element("css selector", "[role=switch]").click()
    c.shows("Off")
    c.wait_for(lambda: browser_registrations() == 0, "the registration stays", 10)


c.case("the phone registers", signed_in)
c.case("a call to 111: both hear, hold, mute, hang up", dial_111)
c.case("calls from 111: rejected, answered, given up", incoming)
c.case("a call waits during a call, is answered and switched", call_waiting)
c.case("a blind transfer joins 111 and 112", blind_transfer)
c.case("an attended transfer joins the held 111 and 112", attended_transfer)
c.case("the two calls go into the open room: 111 hears 112 and the browser", conference)
c.case("the key 2 pressed in a call to the attendant rings 112", attendant_key)
c.case("a call the mailbox takes says so", mailbox_answers)
c.case("a number with a control character is refused", control_character)
c.case("110 and 113 talk browser to browser", browser_to_browser)
c.case("110 parks 111 and 113 retrieves it with the code", park_and_retrieve)
c.case("a call recorded for 10 s leaves one recording of that length", recording)
c.case("the recorded call is on the Recordings screen with the other party", recorded_calls)
c.case("113 rings unanswered: the offer's keys 1, 2 and none", offer_keys)
c.case("113 lists and plays the messages 110 left", messages_left)
c.case("110 picks up 112's call ringing at 111", pickup)
c.case("110 cannot clear a call of 112", clear_refused)
c.case("the microphone chosen is kept and sends the call", devices)
c.case("a call ringing before the page had a click shows a notification", notification)
c.case("a lost connection ends the call and registers again", reconnected,
       refusals=(r"WebSocket connection to 'wss://[^']+/websocket' failed", r"net::ERR_INTERNET_DISCONNECTED"))
c.case("the caller ID chosen in the panel", caller_id)
c.case("a call 111 transfers to 110 shows in 110's history who transferred it", transferred_to_110)
c.case("Call back in the history calls from the browser", call_back)
c.case("a second tab waits while the first has the phone", one_tab)
c.case("switching off removes the registration", switched_off)


def administrator():
    c.sign_in("boss@pbx.test", "Boss-Pass-19x", "dom_index.htm")
    c.shows("pbx.test")
    expect(not c.driver.find_elements("css selector", "aside.phone"), "a domain administrator has a phone panel")


c.case("a domain administrator without an extension has no phone", administrator)


RECORD_ROWS = """
const heads = [...document.querySelectorAll("section.list thead th")].map((h) => h.textContent.trim());
return [...document.querySelectorAll("section.list tbody tr")].map((r) => Object.fromEntries(
  [["key", r.querySelector("input[type=checkbox]")?.getAttribute("aria-label") ?? ""],
   ...[...r.cells].map((td, n) => [heads[n], td.textContent.trim()])]));
"""


def transfer_records():
    """The domain's call records list the transfers' records as REST has
    them: their parties and who transferred the call."""
    c.link("Call records").click()
    c.shows("found")
    wanted = [r for case in ("blind", "attended") for r in TRANSFERS.get(case, [])]
    expect(len(wanted) == 5, "the transfer cases left %d records" % len(wanted))
    def listed():
        rows = {r["key"]: r for r in c.driver.execute_script(RECORD_ROWS)}
        return rows if all("Select %d" % r["id"] in rows for r in wanted) else None
    rows = c.wait_for(listed, lambda: "the list lacks a record: %s" % c.rows())
    for record in wanted:
        row = rows["Select %d" % record["id"]]
        caller, called, transferor = parties(record)
        expect(caller in row["From"] and called in row["To"], "record %d shows %s" % (record["id"], row))
        expect((transferor in row["Transferred by"]) if transferor else row["Transferred by"] == "",
               "record %d shows %r as transferred by, REST %r" % (record["id"], row["Transferred by"], transferor))
    c.look("transfer-records")


c.case("the domain's call records show the transfers and who transferred", transfer_records)
if second is not None:
    second.close()
c.finish()
