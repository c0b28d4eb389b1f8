#!/usr/bin/env python3
"""The user portal's suite (client_portal_interop.cpp): extension 110 in
headless Chromium, its baresip phone answering by hand, 111 answering by
itself and 112 calling from its console, on loopback."""
import base64
import glob
import io
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import wave
import zlib
from datetime import date, timedelta

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import baresip_peer
import client
from client import expect

# The browser's microphone is a 440 Hz file of the server's directory.
c = client.client_from_arguments(arguments=(
    "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
    "--use-file-for-fake-audio-capture=" + os.path.join(sys.argv[4], "microphone.wav")))
phones = baresip_peer.Phones(c.server_dir)
DOMAIN = "pbx.test"
USER, PASSWORD = "110@pbx.test", "Web-Pass-110x"
U = "/rest/user/110@pbx.test"
A = "/rest/domain/pbx.test/account/110"


def press(text):
    """Clicks the button as a person would who closed the notes at the
    bottom of the window and scrolled the button to its middle."""
    c.close_notes()
    button = c.button(text)
    c.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
    button.click()


def confirm():
    """Confirms the question that the screen asks."""
    c.wait_for(lambda: c.driver.find_element(By.CSS_SELECTOR, "dialog[open] button.danger"), "no question asked").click()
    c.wait_for(lambda: not c.driver.find_elements(By.CSS_SELECTOR, "dialog[open]"), "the question stays open")


def mine(method, path, body=None):
    return c.rest("110", method, path, body)


def rings(extension, before, seconds=30):
    """Waits until the phone's log names one incoming call more than
    `before`."""
    c.wait_for(lambda: phones.log(extension).count("Incoming call") > before,
               lambda: "%s did not ring:\n%s" % (extension, phones.log(extension)[-1500:]), seconds)


def answers(extension, before, seconds=30):
    """Waits until the phone's log names one established call more than
    `before`."""
    c.wait_for(lambda: phones.log(extension).count("Call established") > before,
               lambda: "%s did not answer:\n%s" % (extension, phones.log(extension)[-1500:]), seconds)


def call_from_112():
    """112 calls 110 from a phone that hangs up when told."""
    return baresip_peer.Call(c, "112", DOMAIN, "secret112", "110")


def mailbox(on):
    """110's mailbox on or off (it answers calls under do-not-disturb)."""
    mine("POST", A + "/user_settings", {"table": "users", "settings": [{"name": "mb_enable", "value": "" if on else "false"}]})


def setting(name):
    return mine("GET", A + "/user_settings?name=" + name)["settings"][name]["value"]


def history_now():
    return mine("GET", U + "/history?page=1&size=5")


def home():
    c.log_in("110", USER, PASSWORD)
    c.sign_in(USER, PASSWORD, "usr_index.htm")
    c.shows("Missed calls: 0")
    c.shows("Do not disturb is off.")
    c.look("home")
    # 112 gives up while 110 rings: a missed call.
    mailbox(False)
    rung = phones.log("110").count("Incoming call")
    call = call_from_112()
    rings("110", rung)
    log = call.hang_up()
    c.wait_for(lambda: history_now()["missed"] == 1, lambda: "the server counts no missed call: %r\n%s" % (history_now(), log[-2000:]), 10)
    # Do not disturb until the end of the day: 112's next call does not
    # ring 110 but reaches the mailbox, whose greeting 112 does not wait
    # for; the server tells the screen of the missed calls then.
    c.type("Reason", "At lunch")
    c.choose("Until", "The end of the day")
    c.button("Switch on").click()
    c.shows("Do not disturb is now on")
    dnd = mine("GET", U + "/dnd")
    expect(dnd["state"] is True and dnd["reason"] == "At lunch" and 0 < int(dnd["expires"] or 0) <= 86400,
           "do not disturb reads back as %r" % dnd)
    mailbox(True)
    rung = phones.log("110").count("Incoming call")
    call = call_from_112()
    call.established("the mailbox did not take 112's call")
    call.hang_up()
    c.shows("Missed calls: 1", 10)
    expect(phones.log("110").count("Incoming call") == rung, "110 rang under do-not-disturb")
    c.button("Switch off").click()
    c.shows("Do not disturb is now off")
    expect(mine("GET", U + "/dnd")["state"] is False, "do not disturb stays on")


def settings():
    mailbox(False)
    c.link("My settings").click()
    c.button("Forwarding").click()
    c.look("settings")
    c.type("Forward when not answered to", "111")
    c.type("Seconds before forwarding", "10")
    c.button("Save").click()
    c.shows("Saved")
    expect(setting("cfn") == "111" and setting("cfn_timeout") == "10", "the forwarding does not read back")
    # 112's call that 110 does not answer goes to 111 after 10 s (111
    # answers by itself: its baresip logs no "Incoming call" then).
    answered = phones.log("111").count("Call established")
    started = time.monotonic()
    call = call_from_112()
    answers("111", answered, 40)
    after = time.monotonic() - started
    call.hang_up()
    expect(after >= 9.5, "111 answered %.1f s after the call began" % after)
    expect('Diversion: <sip:110@pbx.test>;reason="no-answer"' in phones.log("111"), "the call to 111 names no forwarding")
    mine("POST", A + "/user_settings", {"table": "users", "settings": [{"name": "cfn", "value": ""}]})
    c.button("Passwords").click()
    c.sent("POST", "user_settings")
    c.type("Web password", "abc123")
    c.button("Save").click()
    c.shows("The password is too weak")
    expect(not c.sent("POST", "user_settings"), "a weak web password was sent")
    # A weak one sent by hand is refused and the old one still signs in.
    status, body = c.curl("110", "POST", A + "/user_settings",
                          {"table": "users", "settings": [{"name": "web_pass", "value": "abc"}]})
    expect(status == 400 and "web_pass" in body, "a hand-made weak web password answered %d %s" % (status, body))
    expect(c.log_in("probe", USER, PASSWORD) is not None, "the old web password no longer signs in")
    # An empty SIP password keeps the old one; a new PIN goes alone.
    c.type("Web password", "")
    c.type("Mailbox PIN", "80615")
    c.button("Save").click()
    c.shows("Saved")
    expect(baresip_peer.registers(c, "110", DOMAIN, "secret110"), "the SIP password changed")
    c.button("Caller ID").click()
    c.shows("The domain sets the number your calls show.")


def wav_format(body):
    """(rate, channels, sample width) of a WAV file's bytes."""
    with wave.open(io.BytesIO(body)) as w:
        return w.getframerate(), w.getnchannels(), w.getsampwidth()


def stereo_44k(path):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"".join(struct.pack("<hh", int(8000 * ((n // 50) % 2 * 2 - 1)), 0) for n in range(44100)))


def messages():
    return mine("GET", U + "/messages?api=2&page=1&size=10")


def voicemail():
    c.link("Overview").click()
    c.shows("New voicemail: 0")
    # With the mailbox on, 112 reaches it while 110 does not disturb, and
    # leaves a message of about two seconds after the greeting.
    mailbox(True)
    mine("POST", U + "/dnd", {"state": True, "expires": "eot"})
    call = call_from_112()
    c.wait_for(lambda: any(m["type"] == "com" for m in messages()["data"]), "the mailbox records nothing", 30)
    time.sleep(2)  # what 112 says
    call.hang_up()
    mine("POST", U + "/dnd", {"state": False})
    c.shows("New voicemail: 1", 15)
    c.screen("Voicemail", "Carl Caller (112)", "voicemail")
    expect(messages()["data"][0]["isnew"] == "true", "the message is not new")
    c.button("Play").click()
    c.wait('const a = document.querySelector("section.voicemail audio"); return a && a.currentTime > 0',
           "the message does not play")
    expect(messages()["data"][0]["isnew"] == "true", "playing marked the message heard")
    c.button("Mark heard").click()
    c.wait_for(lambda: mine("GET", U + "/messages?api=2")["new"] == 0, "Mark heard leaves the message new")
    before = set(glob.glob(os.path.join(os.getcwd(), "mail", "*.eml")))
    c.button("E-mail").click()

    def with_wav():
        # Only mails with a WAV: the receipt of the fax under way may come
        # meanwhile.
        for name in set(glob.glob(os.path.join(os.getcwd(), "mail", "*.eml"))) - before:
            with open(name, "rb") as f:
                if b".wav" in f.read().lower():
                    return name
        return None
    c.wait_for(with_wav, "no e-mail of the message with its WAV reached aiosmtpd", 15)
    c.button("Delete").click()
    confirm()
    c.shows("Your mailbox is empty.")
    expect(not [m for m in messages()["data"] if m["type"] == "vmail"], "the message is still stored")
    # The last message gone, the focus stays with the list, not the page's body.
    c.wait("const e = document.activeElement; return !!e && e !== document.body && !!e.closest('section.voicemail')",
           "after the delete the focus left the list")


def greetings():
    folder = tempfile.mkdtemp(dir=c.directory)
    stereo = os.path.join(folder, "stereo.wav")
    stereo_44k(stereo)
    c.field("Upload Personal greeting 2").send_keys(stereo)
    c.shows("Personal greeting 2 uploaded.")
    expect(wav_format(c.fetched("110", U + "/greetings/personal2")) == (8000, 1, 2), "the upload is not 8000 Hz mono")
    expect(mine("GET", U + "/greetings")["personal2"] is True, "greeting 2 is not stored")
    press("Record Ringback")
    c.button("Stop recording Ringback")
    started = time.monotonic()
    c.wait_for(lambda: time.monotonic() - started > 1, "")
    press("Stop recording Ringback")
    c.shows("Ringback recorded.")
    body = c.fetched("110", U + "/greetings/ringback")
    expect(wav_format(body) == (8000, 1, 2) and len(body) > 8000, "the recording is not 8000 Hz mono: %d bytes" % len(body))
    press("Delete Ringback")
    confirm()
    c.shows("Ringback deleted.")
    # The server's media half deletes the file after the answer.
    c.wait_for(lambda: mine("GET", U + "/greetings")["ringback"] is False, "the ringback is still stored", 5)


# The Call column of the history, and what it says of a call the mailbox
# took.
CALL_COLUMN = 1
MAILBOX_TOOK = ("Missed, taken by the mailbox", "Incoming, taken by the mailbox")


def history():
    """The calls of 112 that 110's mailbox took (under do-not-disturb, also
    with a message left) say so, row by row as REST lists them, and the
    others do not."""
    c.screen("Call history", "Carl Caller (112)")
    listed = mine("GET", U + "/history?page=1&size=25")["data"]
    took = [r["id"] for r in listed if r["type"] == "mailbox"]
    expect(len(took) >= 2, "the history lists %d calls the mailbox took: %s" % (len(took), listed))
    def shown():
        rows = c.rows("section.history")
        return rows if len(rows) == len(listed) else None
    rows = c.wait_for(shown, lambda: "the screen lists %s, REST %d rows" % (c.rows("section.history"), len(listed)))
    for record, row in zip(listed, rows):
        wanted = MAILBOX_TOOK[0 if record["call_type"] == "m" else 1] if record["type"] == "mailbox" else ""
        said = row[CALL_COLUMN]
        expect(said.startswith(wanted) if wanted else "mailbox" not in said,
               "record %d (%s, %s) shows %r" % (record["id"], record["type"], record["call_type"], said))
    c.look("history")
    # At 390 px a row's time stays in sight, broken (if at all) only
    # between its date and its time of day, and its actions stand under the
    # caller.
    c.driver.set_window_size(390, 900)
    try:
        shown_time = lambda: c.driver.execute_script(  # noqa: E731
            'const box = document.querySelector("section.history .table-box").getBoundingClientRect();'
            'const row = document.querySelector("section.history tbody tr"); const range = document.createRange();'
            'range.selectNodeContents(row.cells[2]); const r = range.getBoundingClientRect();'
            'return { right: r.right - box.right, lines: Math.round(r.height / parseFloat(getComputedStyle(row.cells[2]).lineHeight)),'
            ' words: row.cells[2].textContent.trim().split(/\\s+/).length,'
            ' under: [...row.cells[0].querySelectorAll("button")].map((b) => b.textContent) }')
        # (No more lines than words: no word of it is broken.)
        c.wait_for(lambda: shown_time()["right"] <= 1 and shown_time()["lines"] <= shown_time()["words"]
                   and "Delete" in shown_time()["under"],
                   lambda: "at 390 px the time and actions are %r" % shown_time())
    finally:
        c.driver.set_window_size(1280, 900)
    c.type("Name or number", "Carl")
    c.button("Find").click()
    c.shows("Carl Caller (112)")
    expect(c.sent("GET", r"history\?.*filter=Carl"), "the filter was not sent")
    before = {e: phones.log(e).count("Incoming call") for e in ("110", "112")}
    c.button("Call back").click()
    rings("110", before["110"])
    phones.type("110", "/accept")
    rings("112", before["112"])
    phones.type("110", "/hangup")


def book(filter_text):
    return mine("GET", U + "/adrbook?page=1&size=50&filter=" + filter_text)


def caller_history():
    """112 signs in: its own rows of the calls it made to 110 that 110's
    mailbox took say they were outgoing and taken by the mailbox, row by
    row as REST lists them for 112, at 1280 and 390 px; then 110 signs in
    again."""
    caller = "112@pbx.test"
    try:
        c.sign_in_both("112", caller, "Web-Pass-112x", "usr_index.htm")
        c.screen("Call history", "Outgoing, taken by the mailbox")
        listed = c.rest("112", "GET", "/rest/user/112@pbx.test/history?page=1&size=25")["data"]
        took = [r for r in listed if r["type"] == "mailbox"]
        expect(took and all(r["from-number"] == "112" and r["to-number"] == "110" for r in took),
               "112's history lists no call of its own that the mailbox took: %s" % listed)
        def shown():
            rows = c.rows("section.history")
            return rows if len(rows) == len(listed) else None
        rows = c.wait_for(shown, lambda: "the screen lists %s, REST %d rows" % (c.rows("section.history"), len(listed)))
        for record, row in zip(listed, rows):
            said = row[CALL_COLUMN]
            if record["type"] == "mailbox":
                expect(said.startswith("Outgoing, taken by the mailbox"),
                       "112's record %d of its call to 110 shows %r" % (record["id"], said))
                expect("110" in row[0], "112's record %d names %r" % (record["id"], row))
        c.look("history-caller")
    finally:
        c.sign_in(USER, PASSWORD, "usr_index.htm")


def address_book():
    c.link("Address book").click()
    c.button("New entry").click()
    c.type("First name", "<img src=x onerror=alert(1)>")
    c.type("Last name", "Diaz")
    c.type("Number", "555 010 7788")
    c.button("Save").click()
    c.shows("The entry is saved.")
    c.shows("<img src=x onerror=alert(1)> Diaz")
    expect(not c.driver.find_elements(By.CSS_SELECTOR, "section.address-book td img"), "the name became markup")
    c.look("address-book")
    c.type("Name, number or category", "0107")
    c.button("Find").click()
    c.wait_for(lambda: "Diaz" in c.text() and "Ada Portal" not in c.text(), "the entry is not found by part of its number")
    # The CSV import, previewed, then counted over REST.
    c.type("CSV text", "Eve,Ember,5550201\nFred,Frost,5550202\nNo,Number,\n")
    c.shows("2 entries will be imported. Lines without a name or a number are left out: 3.")
    c.button("Import").click()
    c.shows("2 entries sent for import.")
    expect(book("555020")["total"] == 2, "the imported entries do not count: %r" % book("555020"))
    # Eve goes on the white list.
    c.type("Name, number or category", "Eve")
    c.button("Find").click()
    c.shows("Eve Ember")
    eve = book("eve")["data"][0]
    c.driver.find_element(By.CSS_SELECTOR, 'input[aria-label="Select %d"]' % eve["id"]).click()
    c.button("Put on the white list").click()
    c.shows("1 entry is on the white list.")
    expect(mine("GET", U + "/adrbook?id=%d" % eve["id"])["type"] == "white", "Eve is not on the white list")
    c.shows("White list")
    # The first entry is deleted.
    c.type("Name, number or category", "diaz")
    c.button("Find").click()
    c.wait_for(lambda: "Eve Ember" not in c.text(), "the search for diaz still shows Eve")
    c.button("Delete").click()
    confirm()
    c.shows("is deleted.")
    expect(book("diaz")["total"] == 0, "the deleted entry is still there")


PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360f8cfc0000003010100c9fe92ef0000000049454e44ae426082")


def as_111(method, path, body=None, content_type="application/json"):
    """A request of 111's session (curl, the body as it is)."""
    ca = os.path.join(c.server_dir, "root_ca.pem")
    jar = os.path.join(c.jars, "111")
    command = ["curl", "-s", "--max-time", "20", "--cacert", ca, "--resolve", "localhost:%d:127.0.0.1" % c.port,
               "-b", jar, "-c", jar, "-X", method, "-w", "\n%{http_code}"]
    if body is not None:
        command += ["-H", "Content-Type: " + content_type, "--data-binary", "@-"]
    out = subprocess.run(command + [c.base + path], input=body, capture_output=True, timeout=30).stdout
    text, _, status = out.rpartition(b"\n")
    expect(status == b"200", "%s %s answered %s %s" % (method, path, status, text[:200]))
    return text


def chat():
    c.log_in("111", "111@pbx.test", "Web-Pass-111x")
    c.link("Chat").click()
    c.type("Chat with (extension or number)", "111")
    c.button("Open").click()
    c.shows("Chat with 111")
    # 111 writes, then sends a picture: both appear in the open conversation.
    as_111("POST", "/rest/user/111@pbx.test/chat?number=110",
           json.dumps({"type": "text", "text": "<b>lunch?</b>", "date": int(time.time() * 1000)}).encode())
    c.shows("<b>lunch?</b>", 10)
    # The other side goes by its name and number.
    senders = lambda: [e.text for e in c.driver.find_elements(By.CSS_SELECTOR, "ol.messages .message-in .who")]  # noqa: E731
    c.wait_for(lambda: senders() == ["Bert Desk (111)"], lambda: "the messages of 111 are signed %r" % senders())
    c.shows("Chat with Bert Desk (111)")
    boundary = "pngpart"
    body = (b"--pngpart\r\nContent-Type: application/json\r\n\r\n" +
            json.dumps({"type": "text", "text": "the menu", "date": int(time.time() * 1000)}).encode() +
            b"\r\n--pngpart\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            base64.b64encode(PNG) + b"\r\n--pngpart--\r\n")
    as_111("POST", "/rest/user/111@pbx.test/chat?number=110", body, "multipart/related; boundary=" + boundary)
    c.shows("the menu", 10)
    c.wait('const i = document.querySelector("img.chat-image"); return !!i && i.complete && i.naturalWidth === 1',
           "the picture is not shown")
    c.look("chat")
    # 110 answers; 111 reads it over REST.
    c.type("Message", "yes, at noon")
    c.button("Send").click()
    c.wait_for(lambda: b"yes, at noon" in as_111("GET", "/rest/user/111@pbx.test/chat?number=110&last=-/25"),
               "111 does not have 110's answer")
    # An instant message reaches 112's phone.
    c.type("Extensions", "112")
    c.type("Text", "meeting now")
    c.button("Send to the phones").click()
    c.shows("The message reached 1 phone.")
    c.wait_for(lambda: "meeting now" in phones.log("112"), "112's phone got no instant message")


LAMP_OF = """const row = [...document.querySelectorAll('section.contacts tbody tr')]
  .find((r) => r.cells[0] && r.cells[0].innerText.trim() === arguments[0]);
return row ? (row.querySelector('.lamp-text') || row.cells[2]).innerText.trim() : null;"""


def lamp(extension):
    return c.driver.execute_script(LAMP_OF, extension)


def lamp_of_js(extension):
    """The lamp's text of the extension (or null) as an expression."""
    return "(() => { %s })()" % LAMP_OF.replace("arguments[0]", json.dumps(extension))


def lamp_shows(extension, words, seconds):
    """Waits `seconds` until the lamp of the extension begins with `words`."""
    c.wait_for(lambda: (lamp(extension) or "").startswith(words),
               lambda: "the lamp of %s shows %r, not %r" % (extension, lamp(extension), words), seconds)


def contacts():
    c.link("Contacts").click()
    c.shows("Bert Desk")
    lamp_shows("111", "Free", 10)
    c.look("contacts")
    # 112 calls 111, which answers by itself: within 2 s of its answer (the
    # server's stamp) the lamp shows the call (the page's moment); then 111
    # does not disturb.
    c.stamp_when("111 on a call", "return (%s || '').startsWith('On a call');" % lamp_of_js("111"))
    answered = phones.log("111").count("Call established")
    call = baresip_peer.Call(c, "112", DOMAIN, "secret112", "111")
    answers("111", answered)
    lamp_shows("111", "On a call", 30)
    connected = c.call_stamps("boss", DOMAIN, "112", "111")[1]
    shown = c.stamped("111 on a call")
    expect(connected and shown - connected <= 2000,
           "the lamp showed the call %s ms after its answer" % (connected and shown - connected))
    call.hang_up()
    lamp_shows("111", "Free", 30)
    # The lamp follows do-not-disturb within 2 s: the server made the change
    # before it answered the request, so a lamp later than 2 s after the
    # answer was late.
    c.stamp_when("111 in a meeting", "return (%s || '').startsWith('Do not disturb: In a meeting');"
                 % lamp_of_js("111"))
    as_111("POST", "/rest/user/111@pbx.test/dnd", json.dumps({"state": True, "reason": "In a meeting"}).encode())
    changed = time.time() * 1000
    lamp_shows("111", "Do not disturb: In a meeting", 30)
    expect(c.stamped("111 in a meeting") - changed <= 2000,
           "the lamp showed do-not-disturb %d ms after the change" % (c.stamped("111 in a meeting") - changed))
    as_111("POST", "/rest/user/111@pbx.test/dnd", json.dumps({"state": False}).encode())
    lamp_shows("111", "Free", 30)
    # A private group of 112 and 111, in that order, read back; then deleted.
    c.button("New group").click()
    c.type("Group name", "Callers")
    for member in ("112", "111"):
        c.type("Members", member)
        c.driver.find_element(By.CSS_SELECTOR, "dialog[open] .picker-entry button").click()
    c.driver.find_element(By.CSS_SELECTOR, "dialog[open] button[type=submit]").click()
    c.shows("The group Callers is saved.")
    own = [g for g in mine("GET", U + "/groups") if g["name"] == "Callers"]
    expect(len(own) == 1 and own[0]["owner"] is True and own[0]["members"] == 2, "the group reads back as %r" % own)
    expect(mine("GET", U + "/groups?group=%d" % own[0]["id"])["members"] == ["112", "111"], "the members are not in order")
    c.wait_for(lambda: lamp("111") is not None and lamp("110") is None, "the group's members are not listed alone")
    c.button("Delete group").click()
    confirm()
    c.shows("The group Callers is deleted.")
    expect(not [g for g in mine("GET", U + "/groups") if g["name"] == "Callers"], "the group is still there")


# A second search box on the page, from the kit as a screen makes one, in
# a landmark of its own; what it hands on is shown in its status line.
SECOND_SEARCH = """const done = arguments[arguments.length - 1];
Promise.all(["/libraries/preact.js", "/libraries/preact-hooks.js", "/js/client/kit/html.js",
  "/js/client/kit/search_box.js"].map((m) => import(m)))
  .then(([{ render }, { useState }, { html }, { SearchBox }]) => {
    const place = document.createElement("section");
    place.setAttribute("aria-label", "A second search");
    document.body.append(place);
    function Second() {
      const [found, setFound] = useState("");
      return html`<${SearchBox} label="Second search" submitLabel="Find" onSearch=${setFound} />
        <p class="second-found" role="status">${found}</p>`;
    }
    render(html`<${Second} />`, place);
    done("");
  }, (e) => done(String(e)));"""

# The ids of the page that more than one element has, and the labels whose
# field is not in their own form.
COLLISIONS = """const ids = [...document.querySelectorAll("[id]")].map((e) => e.id);
const twice = [...new Set(ids.filter((id, i) => ids.indexOf(id) !== i))];
const astray = [...document.querySelectorAll("label[for]")].filter((l) => {
  const field = document.getElementById(l.htmlFor);
  return !field || field.closest("form") !== l.closest("form");
}).map((l) => l.innerText);
return [twice, astray];"""


def contacts_rows():
    return [" ".join(r) for r in c.rows("section.contacts")]


def only_bert():
    rows = contacts_rows()
    return len(rows) == 1 and "Bert Desk" in rows[0]


def two_search_boxes():
    """Two search boxes on one page, the contacts' and a second made from
    the kit as a screen makes one: every id of the page is its own, each
    label names the box of its own form, and each search reaches only its
    own list."""
    c.link("Contacts").click()
    c.shows("Bert Desk")
    everyone = c.wait_for(lambda: len(contacts_rows()) > 1 and contacts_rows(), "the contacts list fewer than two")
    failed = c.driver.execute_async_script(SECOND_SEARCH)
    expect(not failed, "the second search box was not made: %s" % failed)
    c.field("Second search")
    twice, astray = c.driver.execute_script(COLLISIONS)
    expect(not twice and not astray, "ids on the page twice: %s; labels of another form's field: %s" % (twice, astray))
    # Each search is one landmark: the form itself, named once, no form inside.
    landmarks = c.driver.execute_script(
        'return [...document.querySelectorAll("[role=search]")].map((e) => '
        '[e.tagName, e.getAttribute("aria-label"), e.querySelectorAll("form").length].join("|"))')
    expect(len(landmarks) >= 2 and all(l.startswith("FORM|") and l.endswith("|0") for l in landmarks),
           "a search that is not one form role=search: %s" % landmarks)
    c.type("Name or number", "Bert")
    c.wait_for(only_bert, lambda: "the contacts search for Bert shows %s" % contacts_rows())
    c.type("Second search", "  Ada  ")
    c.keys(Keys.ENTER)
    c.wait_for(lambda: c.driver.find_element(By.CSS_SELECTOR, ".second-found").text == "Ada",
               "the second search did not hand on its text")
    expect(c.field("Name or number").get_attribute("value") == "Bert", "the second search changed the contacts' box")
    expect(only_bert(), "the second search changed the contacts list: %s" % contacts_rows())
    c.look("two-search-boxes")
    c.type("Name or number", "")
    c.wait_for(lambda: contacts_rows() == everyone, lambda: "the cleared search shows %s" % contacts_rows())
    c.driver.execute_script('document.querySelector("section[aria-label=\'A second search\']").remove()')


def flags():
    return {f["name"]: f for f in mine("GET", U + "/srvflags?page=1&size=10")}


def service_flags():
    c.link("Service flags").click()
    c.shows("Evening desk (80)")
    c.shows("You may not switch it")
    c.look("service-flags")
    expect(flags()["81"]["change"] is False and not c.driver.find_elements(
        By.CSS_SELECTOR, 'button[aria-label="Switch on Holiday (81)"]'), "the flag without the right has a switch")
    c.labelled_button("Switch on Evening desk (80)").click()
    c.shows("Evening desk (80) is on.")
    expect(flags()["80"]["state"] is True, "the flag reads back off")
    c.labelled_button("Switch off Evening desk (80)").click()
    c.shows("Evening desk (80) is off.")
    expect(flags()["80"]["state"] is False, "the flag reads back on")


def bar_png(width, height):
    """A white grey-scale PNG with a black bar across its top quarter."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + (b"\0" if y < height // 4 else b"\xff") * width for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def bar_pdf():
    """A one-page A4 PDF with a black bar across the top of its page."""
    content = b"0 0 0 rg 40 760 515 40 re f\n"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << >> >>",
               b"<< /Length %d >>\nstream\n%sendstream" % (len(content), content)]
    pdf, offsets = b"%PDF-1.4\n", []
    for n, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n%s\nendobj\n" % (n, body)
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return pdf + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)


# The pages previewed (as many as filled in for %d), the first (the PDF's)
# black in its bar and white below it, at 1728 dots a row.
PREVIEWED = """const c = document.querySelectorAll('figure.fax-page canvas');
if (c.length !== %d || c[0].width !== 1728) return false;
const x = c[0].getContext('2d'), s = 1728 / 595 * 196 / 204;
const at = (y) => x.getImageData(864, Math.round(y * s), 1, 1).data;
return at(62)[0] < 64 && at(300)[0] > 192;"""


SENT_FAX = 'const li = document.querySelector("ul.sent-faxes li"); return li ? [li.dataset.callid, li.innerText] : null;'

# Whether the drawn page is black in its bar (842 - 800 to 842 - 760
# points from the top) and white below it.
FAX_BAR = """const c = document.querySelector('.pdf-page-box canvas');
if (!c || !c.width) return false;
const x = c.getContext('2d'), s = c.width / 595;
const at = (y) => x.getImageData(Math.round(c.width / 2), Math.round(y * s), 1, 1).data;
return at(62)[0] < 64 && at(62)[3] > 0 && at(300)[0] > 192;"""


def fax():
    c.link("Fax").click()
    c.type("Fax number", "112")
    picture = os.path.join(c.directory, "page.png")
    with open(picture, "wb") as f:
        f.write(bar_png(216, 100))
    document = os.path.join(c.directory, "page.pdf")
    with open(document, "wb") as f:
        f.write(bar_pdf())
    c.field("Pages (PDF files, or pictures one a page)").send_keys(document + "\n" + picture)
    c.wait(PREVIEWED % 2, "the pages are not previewed, the PDF's first with its bar", 15)
    c.look("fax")
    rung = phones.log("112").count("Incoming call")
    c.button("Send the fax").click()
    c.shows("Fax to 112, pages: 2")
    rings("112", rung)
    callid, _ = c.driver.execute_script(SENT_FAX)
    expect(mine("GET", U + "/fax?callid=" + callid).get("state"), "the fax's call is not there")
    # The question names its two answers apart; Escape keeps the fax going.
    c.button("Stop sending").click()
    c.focus_on(text="Keep sending", inDialog=True)
    answers = c.driver.execute_script('return [...document.querySelectorAll("dialog[open] button")].map((b) => b.innerText.trim())')
    expect(answers == ["Keep sending", "Stop sending"], "the question's buttons read %r" % answers)
    c.keys(Keys.ESCAPE)
    c.focus_on(text="Stop sending", inDialog=False)
    expect(mine("GET", U + "/fax?callid=" + callid).get("state"), "Escape ended the fax")
    c.button("Stop sending").click()
    c.confirm("Stop sending")
    c.shows("Fax to 112, pages: 2: ended")
    expect(mine("GET", U + "/fax?callid=" + callid) == {"callid": callid}, "the cancelled fax's call is still there")
    # The PDF goes to 111's fax number from a second tab, which stays on
    # this screen while the suite goes on (fax_received looks again): it
    # notes what the screen shows and the fax-update events its WebSocket
    # brings.
    main = c.driver.current_window_handle
    c.driver.switch_to.new_window("tab")
    c.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FAX_UPDATES})
    c.open("usr_index.htm#/fax")
    c.type("Fax number", FAX_NUMBER)
    c.field("Pages (PDF files, or pictures one a page)").send_keys(document)
    c.wait(PREVIEWED % 1, "the PDF is not previewed with its bar", 15)
    c.driver.execute_script(FAX_SHOWN)
    c.button("Send the fax").click()
    c.shows("Fax to %s, pages: 1" % FAX_NUMBER)
    sent_fax.update(tab=c.driver.current_window_handle, main=main, callid=c.driver.execute_script(SENT_FAX)[0])
    c.driver.switch_to.window(main)


# Notes the "fax-update" events that the page's WebSocket brings (run
# before the page's own scripts).
FAX_UPDATES = """window.faxUpdates = [];
const Native = window.WebSocket;
window.WebSocket = class extends Native {
  constructor(...a) {
    super(...a);
    this.addEventListener("message", (e) => {
      if (String(e.data).includes('"fax-update"')) window.faxUpdates.push(String(e.data));
    });
  }
};"""

# Notes each text the sent fax's line shows.
FAX_SHOWN = """window.faxShown = [];
new MutationObserver(() => {
  const li = document.querySelector("ul.sent-faxes li span");
  const text = li ? li.innerText.trim() : "";
  if (text && text !== window.faxShown[window.faxShown.length - 1]) window.faxShown.push(text);
}).observe(document.querySelector("section.fax"), { subtree: true, childList: true, characterData: true });"""

FAX_NUMBER = "119"  # 111's
sent_fax = {}


def fax_received():
    """The fax to 111's fax number, sent by fax(), has gone through the
    server's own fax engines: the sending tab followed it to its end by
    the fax-update events; 111's mailbox holds it as its PDF (REST), and
    111's portal draws its page and saves it."""
    expect(sent_fax, "no fax was sent to 111's fax number")
    c.driver.switch_to.window(sent_fax["tab"])
    prefix = "Fax to %s, pages: 1: " % FAX_NUMBER
    ended = prefix + "ended (the receipt comes by e-mail)"
    c.wait_for(lambda: ended in c.driver.execute_script("return window.faxShown"),
               lambda: "the fax did not end: %r" % c.driver.execute_script("return window.faxShown"), 60)
    shown = c.driver.execute_script("return window.faxShown")
    updates = [json.loads(u) for u in c.driver.execute_script("return window.faxUpdates")]
    ours = [u for u in updates if u.get("id") == sent_fax["callid"]]
    expect(any(u.get("page") == "1" and u.get("percent") == "100" for u in ours),
           "no fax-update told of the page sent: %r" % ours)
    # Answered at once by the server's own fax reception: the screen says so
    # before the first page's report.
    states = [t[len(prefix):] for t in shown if t.startswith(prefix)]
    first_page = next((i for i, t in enumerate(states) if t.startswith("page ")), len(states))
    expect("answered, the first page follows" in states[:first_page], "the fax's states were %r" % states)
    progress = [t[len(prefix):] for t in shown if t.startswith(prefix + "page ")]
    told = {"page %s of %s, %s %%" % (u.get("page"), u.get("pages"), u.get("percent")) for u in ours}
    expect("page 1 of 1, 100 %" in progress and len(set(progress)) >= 3 and set(progress) <= told,
           "the screen showed %r, the events told %r" % (shown, sorted(told)))
    c.driver.execute_script("document.querySelector('ul.sent-faxes').scrollIntoView({block: 'center'})")
    c.look("fax-sent")
    c.driver.close()
    c.driver.switch_to.window(sent_fax["main"])
    # 111's mailbox holds it: a message of type "fax" from 110, its PDF one
    # page of A4 in fine rows (612 points wide, some 830 high; standard rows
    # would make it twice as high).
    c.log_in("111", "111@pbx.test", "Web-Pass-111x")
    box = json.loads(as_111("GET", "/rest/user/111@pbx.test/messages?api=2&page=1&size=10"))
    received = [m for m in box.get("data", []) if m["type"] == "fax"]
    expect(len(received) == 1 and received[0]["ani"] == "110", "111's mailbox holds %r" % box)
    pdf = as_111("GET", "/rest/user/111@pbx.test/message/%s" % received[0]["id"])
    pages = re.findall(rb"/MediaBox \[ 0 0 (\d+) (\d+) \]", pdf)
    expect(pdf.startswith(b"%PDF") and len(pages) == 1 and pages[0][0] == b"612" and 800 < int(pages[0][1]) < 860,
           "the received PDF is not one A4 page in fine rows: %r" % pages)
    # 111 signs in, sees it drawn with its bar and saves it as its PDF.
    c.sign_in("111@pbx.test", "Web-Pass-111x", "usr_index.htm")
    c.link("Voicemail").click()
    c.shows("Ada Portal (110)")
    c.button("Show the fax").click()
    c.wait(FAX_BAR, "the received page is not drawn with its bar", 15)
    c.look("voicemail-fax")
    before = set(os.listdir(c.downloads()))
    c.button("Fax as PDF").click()
    with open(c.downloaded(r"fax-\d+\.pdf", before), "rb") as f:
        expect(f.read().startswith(b"%PDF"), "the saved fax is no PDF")
    c.sign_in(USER, PASSWORD, "usr_index.htm")


def devices():
    """110's devices: its phone registered now (for seconds of the day, less
    than 1 %, never "0 %") and the app's login code, asked for only on the
    click, whose token logs the app in as 110 once."""
    c.link("Devices").click()
    c.shows("baresip")
    c.wait_for(lambda: re.search(r"Registered (now|\d+ (s|min \d+ s) of the last 24 hours \(< 1 %\))", c.text()),
               "the registration summary reads %r" % re.findall(r"Registered[^\n]*", c.text()))
    expect(not c.sent("GET", r"/login_cred"), "login_cred was asked before the click")
    c.button("Show app login code").click()
    code = c.wait_for(lambda: c.driver.find_element(By.CSS_SELECTOR, 'svg.qr[role="img"]'), "no code")
    c.look("devices")
    token = json.loads(c.qr_text(code))["t"]
    status, body = c.curl(None, "GET", "/rest/system/token?token=" + token)
    expect(status == 200 and json.loads(body).get("username") == "110", "the token redeemed as %s" % body)
    status, body = c.curl(None, "GET", "/rest/system/token?token=" + token)
    expect(json.loads(body) == {"error": "notfound"}, "the token served twice: %s" % body)


def schedules():
    return mine("GET", A + "/list/list_confs")["list"]


def conferences():
    c.link("Conferences").click()
    c.shows("You have no scheduled conferences.")
    c.type("Title", "Quarterly review")
    c.choose("Room", "Board room (700)")
    c.field("Begins at").send_keys("1100PM")
    c.field("Ends at").send_keys("1130PM")
    c.type("E-mail addresses of the participants (one a line)", "eve@example.com")
    c.look("conferences")
    # A start in the past is refused beside its field, and nothing is sent;
    # tomorrow is taken.
    c.field("Date").send_keys("01012020")
    c.button("Schedule").click()
    c.shows("The conference would begin in the past: choose a later date or time")
    c.focus_on(label="Begins at", invalid=True)
    expect(not c.sent("POST", r"/list/saveform") and schedules() == [], "a start in the past was sent")
    c.field("Date").send_keys((date.today() + timedelta(days=1)).strftime("%m%d%Y"))
    c.button("Schedule").click()
    c.shows("Quarterly review is scheduled.")
    listed = schedules()
    expect(len(listed) == 1 and listed[0]["name"] == "Quarterly review" and listed[0]["username"] == "700"
           and listed[0]["display"].endswith(" 23:00:00"), "the schedule reads back as %r" % listed)
    c.shows(listed[0]["modpin"])
    before = set(os.listdir(c.downloads()))
    c.button("Calendar").click()
    with open(c.downloaded(r"conference-\d+\.ics", before), encoding="utf-8") as f:
        expect("BEGIN:VCALENDAR" in f.read(), "the calendar is no invitation")
    c.button("Delete").click()
    confirm()
    c.shows("Quarterly review is deleted.")
    expect(schedules() == [], "the schedule is still there")


def recording_rights(permissions):
    """110's group "recordings" grants these permissions now."""
    group = next(g for g in c.rest("boss", "GET", "/rest/domain/pbx.test/groups") if g["name"] == "recordings")
    c.rest("boss", "POST", "/rest/domain/pbx.test/groups", {"id": int(group["id"]), "permissions": permissions})


def recordings():
    # Without "playrec" or "manrec" no Play (the server refuses it), and
    # the screen names the permission to ask for.
    recording_rights([])
    try:
        c.screen("Recordings", "Carl Caller (112)")
        c.shows('Playing recordings needs the permission "Play recordings" of a permission group')
        rec = mine("GET", U + "/recs?page=1&size=10")[0]
        buttons = [b.text for b in c.driver.find_elements(By.CSS_SELECTOR, "section.recordings button")]
        expect("Play" not in buttons and "Delete" not in buttons, "offered without the rights: %r" % buttons)
        expect(c.curl("110", "GET", U + "/recs?id=" + str(rec["file"]))[0] == 404, "the server played it")
    finally:
        recording_rights(["playrec", "manrec"])
    c.link("Voicemail").click()
    c.screen("Recordings", "Carl Caller (112)", "recordings")
    c.button("Play").click()
    c.wait('const a = document.querySelector("section.recordings audio"); return a && a.currentTime > 0',
           "the recording does not play")
    c.button("Notes …").click()
    c.type("Notes", "asked for a call back")
    c.driver.find_element(By.CSS_SELECTOR, "dialog[open] button[type=submit]").click()
    c.shows("The notes are saved.")
    expect(mine("GET", U + "/recs?page=1&size=10")[0]["notes"] == "asked for a call back", "the notes do not read back")
    press("Delete")
    confirm()
    c.shows("The recording is deleted.")
    expect(mine("GET", U + "/recs") == 0 and rec["file"], "the recording is still counted")


# The portal's screens by their German menu entries, each with a text it
# shows once it has read the server.
GERMAN_SCREENS = (("Übersicht", "Für Sie"), ("Meine Einstellungen", "Weiterleitung"), ("Sprachnachrichten", "Ansagen"),
                  ("Anrufliste", "Carl Caller (112)"), ("Adressbuch", "Eve Ember"), ("Chat", "Unterhaltungen"),
                  ("Kontakte", "Bert Desk"), ("Fax", "Fax senden"), ("Konferenzen", "Konferenz planen"),
                  ("Dienstschalter", "Evening desk (80)"), ("Aufnahmen", "Keine Aufnahmen."))


def german():
    c.close_notes()
    c.field("Language").send_keys("Deutsch")
    c.shows("Abmelden")
    try:
        for entry, shown in GERMAN_SCREENS:
            c.link(entry).click()
            c.shows(shown)
            # The screens of lists, looked at whole (at 390 px too) in German.
            if entry in ("Kontakte", "Anrufliste", "Sprachnachrichten", "Adressbuch", "Dienstschalter"):
                c.look(entry.lower() + "-de", german=True)
            else:
                c.german(entry)
            if entry == "Anrufliste":
                # Times as German pages write them, in an English browser.
                cells = [cell for row in c.rows() for cell in row]
                english = [x for x in cells if re.fullmatch(r"\d{1,2}/\d{1,2}/\d{4}, .*", x)]
                german = [x for x in cells if re.fullmatch(r"\d{1,2}\.\d{1,2}\.\d{4}, \d{2}:\d{2}:\d{2}", x)]
                expect(german and not english, "the German call history shows the times %r" % (english or cells))
    finally:
        c.field("Sprache").send_keys("English")
        c.shows("Sign out")


def refusals():
    for path in ("/rest/user/111@pbx.test/messages?api=2", "/rest/domain/pbx.test/account/111/user_settings"):
        status, _ = c.curl("110", "GET", path)
        expect(status == 403, "110 read %s: %d" % (path, status))
    plan = c.rest("boss", "GET", "/rest/domain/pbx.test/user_settings/110").get("dial_plan", "")
    mine("POST", A + "/user_settings", {"table": "users", "settings": [{"name": "dial_plan", "value": "9"}]})
    after = c.rest("boss", "GET", "/rest/domain/pbx.test/user_settings/110").get("dial_plan", "")
    expect(after == plan, "110 changed its dial plan to %r" % after)
    c.open("usr_index.htm#/accounts")
    c.shows("This page is not available to you")
    expect("Accounts" not in c.driver.find_element("css selector", "nav.menu").text, "the menu offers Accounts")


c.log_in("boss", "boss@pbx.test", "Boss-Pass-19x")
c.case("home: do not disturb and the missed call kept live", home)
c.case("my settings: forwarding, passwords, caller ID", settings)
# The fax to 111's fax number goes on while the cases up to fax_received
# run (some 25 s); none of them calls 111.
c.case("fax: a PDF and a picture previewed as pages, sent to 112, which rings, and cancelled; a PDF sent to 111's fax number", fax)
c.case("voicemail: a message left, played, marked heard, e-mailed, deleted", voicemail)
c.case("greetings uploaded and recorded as 8000 Hz mono, deleted", greetings)
c.case("history: the caller listed by name, found by part of it, called back", history)
c.case("address book: an entry made, found by part of its number, imported, marked, deleted", address_book)
c.case("service flags: one switched on and off and read back, one without a switch", service_flags)
c.case("devices: the phone registered now, and the app's login code, which logs in once", devices)
c.case("conferences: one refused in the past, one scheduled in the room, listed, its calendar downloaded, deleted", conferences)
c.case("recordings: played, noted, deleted", recordings)
c.case("chat: 111's text and picture appear in the open conversation, 110's answer reaches 111, an instant message 112's phone", chat)
c.case("the portal's screens in German", german)
c.case("fax received: followed to its end by fax-update, in 111's mailbox over REST, its page drawn by 111's portal", fax_received)
# (After the second tab on 110's fax screen is closed: the caller signs in
# in its place.)
c.case("history of the caller: 112's calls that 110's mailbox took are outgoing", caller_history)
c.case("contacts: 111's call and do-not-disturb on its lamp within 2 s, a private group made and deleted", contacts)
c.case("two search boxes on one page: ids of their own, each search its own list", two_search_boxes)
c.case("refusals of another extension and of administrators' settings", refusals)
c.finish()
