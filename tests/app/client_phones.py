#!/usr/bin/env python3
"""The domain administrators' phone screens (client_phones_interop.cpp):
a MAC bound in the browser, a phone's texts, the domain's resync; the
extension editor's Phones tab with a sipp phone registered as 101 (the
check-sync NOTIFY only after a confirmed resync), a permanent contact, a
key template; and the refusals."""
import io
import json
import os
import re
import struct
import subprocess
import wave
import zlib

from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

import baresip_peer
import client
import loopback_ports
from client import expect

c = client.client_from_arguments()
DOMAIN = "pbx.test"
BOSS = ("boss", "boss@pbx.test", "Boss-Pass-19x")
D = "/rest/domain/" + DOMAIN
U101 = "/rest/user/101@" + DOMAIN
MAC = "001565AABBCC"

# A phone that registers as 101 with digest, stays registered and answers
# the NOTIFYs it gets (the check-sync one ends the scenario).
REGISTER = """<?xml version="1.0" encoding="UTF-8"?>
<scenario name="phone">
  <send retrans="500"><![CDATA[
REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]
From: <sip:101@pbx.test>;tag=[call_number]
To: <sip:101@pbx.test>
Call-ID: [call_id]
CSeq: 1 REGISTER
Contact: <sip:101@[local_ip]:[local_port]>
User-Agent: sipp desk phone
Expires: 300
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="401" auth="true"/>
  <send retrans="500"><![CDATA[
REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]
From: <sip:101@pbx.test>;tag=[call_number]
To: <sip:101@pbx.test>
Call-ID: [call_id]
CSeq: 2 REGISTER
Contact: <sip:101@[local_ip]:[local_port]>
[authentication username=101 password=Sip-Pass-101x]
User-Agent: sipp desk phone
Expires: 300
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
  <!-- A REGISTER resent while the first waited for its answer is answered
       again from the binding (a phone takes the second 200 as a repeat). -->
  <recv response="200" optional="true"/>
  <recv request="NOTIFY" timeout="45000"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
</scenario>
"""


class Phone:
    """sipp as 101's desk phone; `log` holds every message it saw."""

    def __init__(self):
        folder = os.path.join(c.directory, "sipp")
        os.makedirs(folder, exist_ok=True)
        scenario = os.path.join(folder, "phone.xml")
        with open(scenario, "w", encoding="utf-8") as f:
            f.write(REGISTER)
        self.log = os.path.join(folder, "messages.log")
        self.process = subprocess.Popen(
            ["sipp", "-sf", scenario, "-m", "1", "-i", "127.0.0.1", "-p", str(loopback_ports.claimed_port()),
             "-mp", str(loopback_ports.claimed_block(4)), "-trace_msg", "-message_file", self.log,
             "-nostdin", "-timeout", "50", "127.0.0.1:%d" % baresip_peer.sip_port(c.server_dir)],
            cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def seen(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)


def phone_row(mac):
    return next((p for p in c.rest("boss", "GET", D + "/macs") if p["address"] == mac), None)


def phones():
    c.sign_in_both(*BOSS, "dom_index.htm")
    c.screen("Phones", "No phones yet", "phones")
    c.type("MAC address", "00:15:65:aa:bb")
    # The extension is picked from the domain's.
    c.pick("Extension", "10", "101")
    c.button("Bind").click()
    c.shows("A MAC address has twelve hex digits")
    c.type("MAC address", "00:15:65:aa:bb:cc")
    c.button("Bind").click()
    c.shows(MAC + " is bound to 101")
    row = phone_row(MAC)
    expect(row and row["extensions"] == ["101"], "the phone list reads %r" % row)
    c.type("MAC address", "00:15:65:aa:bb:dd")
    c.type("Extension", "999")
    c.button("Bind").click()
    c.shows('The domain has no such account')
    c.focus_on(label="Extension", invalid=True)
    expect(phone_row("001565AABBDD") is None, "a MAC was bound to an unknown extension")
    # The phone's texts.
    c.button(MAC).click()
    c.shows("Phone " + MAC)
    c.type("Vendor", "Yealink")
    c.type("Model", "SIP-T46S")
    c.button("Save").click()
    c.shows("Phone %s saved" % MAC)
    row = phone_row(MAC)
    expect(row["vendor"] == "Yealink" and row["model"] == "SIP-T46S", "the phone reads %r" % row)
    c.button("Close").click()
    # Resync all: nothing is sent while it is cancelled.
    c.button("Resync all").click()
    c.confirm("Cancel")
    expect(not c.sent("GET", r"/check-sync"), "a cancelled resync reached the server")
    c.button("Resync all").click()
    c.confirm("Resync all")
    c.shows("The phones were told to fetch their configuration")
    c.button("Tell the makers' services again").click()
    c.confirm("Tell the makers' services again")
    c.shows("The makers' services were told")


def phones_tab():
    phone = Phone()
    try:
        c.wait_for(lambda: any(r.get("user-agent") == "sipp desk phone" for r in c.rest("boss", "GET", U101 + "/registration")),
                   lambda: "sipp did not register as 101: " + phone.seen()[-800:], seconds=15)
        c.open("dom_index.htm#/accounts/extensions/101/phones")
        c.shows("sipp desk phone")
        c.shows("Phone " + MAC)
        # Registered now, or for seconds of the day: less than 1 %, never "0 %".
        c.wait_for(lambda: re.search(r"Registered (now|\d+ s of the last 24 hours \(< 1 %\))", c.text()),
                   "the summary of a phone registered now reads %r" % re.findall(r"Registered[^\n]*", c.text()))
        c.look("extension-phones")
        find = ('return [...document.querySelectorAll("button")]'
                '.find((b) => (b.getAttribute("aria-label") ?? "").startsWith("Resync <sip:101@127.0.0.1:"))')
        try:
            resync = c.wait_for(lambda: c.driver.execute_script(find), "no Resync button of sipp's registration", seconds=5)
        except client.Failed:
            raise client.Failed("no Resync button of sipp's registration among " + repr(c.driver.execute_script(
                'return [...document.querySelectorAll("button")].map((b) => b.getAttribute("aria-label") || b.innerText)')))
        resync.click()
        c.confirm("Cancel")
        expect(not c.sent("GET", r"/check-sync"), "a cancelled resync reached the server")
        resync.click()
        c.confirm("Resync")
        c.shows("The phones of ")
        try:
            c.wait_for(lambda: "Event: check-sync" in phone.seen(), "sipp received no check-sync NOTIFY", seconds=10)
        except client.Failed:
            raise client.Failed("sipp received no check-sync NOTIFY; what it saw: " + repr(phone.seen()[-3000:]))
    finally:
        phone.stop()
    # A permanent contact, added and deleted.  What an action said goes
    # when the next one starts: the resync's report with the first try to
    # add, the addition's report with the delete.
    c.type("Contact", "tel:123")
    c.button("Add contact").click()
    c.shows("A contact starts with sip:")
    expect("were told to fetch their configuration" not in c.text(), "the resync's report stays after the next action")
    c.type("Contact", "sip:desk@192.0.2.10:5060")
    c.button("Add contact").click()
    c.shows("sip:desk@192.0.2.10:5060 added")
    rows = [r for r in c.rest("boss", "GET", U101 + "/registration") if r["contact"] == "sip:desk@192.0.2.10:5060"]
    expect(len(rows) == 1 and rows[0]["duration"] == "", "the contact reads %r" % rows)
    c.labelled_button("Delete sip:desk@192.0.2.10:5060").click()
    c.confirm("Delete")
    c.shows("sip:desk@192.0.2.10:5060 deleted")
    expect("sip:desk@192.0.2.10:5060 added" not in c.text(), "the addition's report stays after the delete")
    expect(not [r for r in c.rest("boss", "GET", U101 + "/registration") if r["contact"] == "sip:desk@192.0.2.10:5060"],
           "the contact is still registered")
    # The key template "Front".
    front = next(x["id"] for x in c.rest("boss", "GET", D + "/button_templates?id=names") if x["name"] == "Front")
    c.choose("Key template", "Front")
    c.button("Save keys of " + MAC).click()
    c.shows("The keys of %s were saved" % MAC)
    stored = [p for p in c.rest("boss", "GET", U101 + "/buttons") if p["mac"] == MAC]
    expect(stored and str(stored[0]["template"]) == str(front), "101's phones read %r" % stored)


YEALINK = "Yealink SIP-T46S 66.85.0.5 00:15:65:aa:bb:cc"


def fetched():
    """What the server gives 101's Yealink phone (001565AABBCC) over
    verified HTTPS; its plug-and-play window is open since the MAC was
    bound."""
    out = subprocess.run(["curl", "-s", "--max-time", "10", "--cacert", os.path.join(c.server_dir, "root_ca.pem"),
                          "--resolve", "localhost:%d:127.0.0.1" % c.port, "-H", "Host: " + DOMAIN, "-A", YEALINK,
                          "-w", "\n%{http_code}", c.base + "/001565aabbcc.cfg"], capture_output=True, text=True, timeout=20).stdout
    text, _, status = out.rpartition("\n")
    expect(status == "200", "the phone's fetch answered %s %s" % (status, text[:300]))
    return text


def backlight():
    found = re.search(r"^phone_setting\.backlight_time = (.*)$", fetched(), re.M)
    return found.group(1) if found else None


def parameters_and_copies():
    c.link("Plug-and-play parameters").click()
    label = "Backlight time (Yealink)"
    # The parameter declares whole numbers: "abc" is refused on its field
    # with the focus there, and nothing is stored.
    c.type(label, "abc")
    c.button("Save Backlight time (Yealink)").click()
    c.problem_on(label, "Enter a whole number.")
    stored = [p for p in c.rest("boss", "GET", D + "/parameters") if p["name"] == "yealink_backlight"]
    expect(stored and not stored[0]["override"], "the domain's backlight reads %r" % stored)
    c.look("pnp-parameter-refused")
    c.type(label, "7")
    c.button("Save Backlight time (Yealink)").click()
    c.shows("Backlight time (Yealink) saved")
    c.look("pnp-parameters")
    expect(backlight() == "7", "the phone got backlight %r" % backlight())
    generated = c.rest("boss", "GET", U101 + "/generated")
    expect("001565aabbcc.cfg" in json.dumps(generated).lower(), "U/generated lists %r" % generated)
    # 101's own value wins; deleting it brings the domain's back.
    c.open("dom_index.htm#/accounts/extensions/101/parameters")
    c.type(label, "9")
    c.button("Save Backlight time (Yealink)").click()
    c.shows("Backlight time (Yealink) saved")
    expect(backlight() == "9", "101's value did not win: %r" % backlight())
    c.button("Use the default for Backlight time (Yealink)").click()
    c.shows("Backlight time (Yealink) uses the default again")
    expect(backlight() == "7", "the domain's value did not come back: %r" % backlight())
    # A copy of the phone file with a changed line.
    c.link("File copies").click()
    c.type("File name", "../pbx.xml")
    c.button("Open the file").click()
    c.shows("A file name must not start with /")
    c.type("File name", "yealink-phone.cfg")
    c.button("Open the file").click()
    content = c.field("Content of the copy")
    c.wait_for(lambda: "backlight_time" in content.get_attribute("value"), "the copy shows no backlight line")
    changed = re.sub(r"phone_setting\.backlight_time = .*", "phone_setting.backlight_time = 30", content.get_attribute("value"))
    c.type("Content of the copy", changed)
    c.type("Comment", "Longer backlight")
    c.button("Save the copy").click()
    c.shows("The copy of yealink-phone.cfg was saved")
    expect(backlight() == "30", "the copy was not served: %r" % backlight())
    copies = c.rest("boss", "GET", D + "/webtempl")
    expect([x for x in copies if x["name"] == "yealink-phone.cfg" and x["comment"] == "Longer backlight"], "the copies read %r" % copies)
    c.look("file-copies")
    c.button("Delete the copy").click()
    c.confirm("Delete the copy")
    c.shows("The copy of yealink-phone.cfg was deleted")
    expect(backlight() == "7", "the built-in line did not come back: %r" % backlight())
    # 101's own copies, on its editor's tab.
    c.open("dom_index.htm#/accounts/extensions/101/files")
    c.shows("No file has a modified copy")


def address_book():
    c.link("Address book").click()
    c.shows("0 entries in the book")
    book = os.path.join(c.directory, "book.csv")
    with open(book, "w", encoding="utf-8") as f:
        f.write("Ann;Berg;+1 555 010 1000;*5\r\nBo;Lind;555 010 1002;7\r\n<b>Eve</b>;<img src=x>;555 010 1003\r\n")
    c.field("CSV file").send_keys(book)
    # Before it is sent: what is imported, and the speed dial the server
    # does not take (a code begins with "*").
    c.shows("3 entries will be imported. Line 2: the speed dial 7 is not taken (a speed-dial code begins with *).")
    c.button("Import").click()
    c.shows("Imported: the book had 0 entries and has 3 entries now")
    c.shows("<b>Eve</b> <img src=x>")
    expect(not c.driver.find_elements("css selector", "main b, main img[src=x]"), "the entry's name became markup")
    c.look("address-book")
    shared = json.dumps(c.rest("boss", "GET", U101 + "/adrbook"))
    expect("Berg" in shared and "<b>Eve</b>" in shared, "101's address book lacks the shared entries: " + shared[:400])
    # A black mark on a selection.
    ann = next(e for e in c.rest("boss", "GET", D + "/adrbook?length=10&page=1") if e["last"] == "Berg")
    expect(c.rest("boss", "GET", D + "/edit_adrbook/%s" % ann["id"]).get("speed") == "*5", "Ann's speed dial was not stored")
    c.driver.find_element("css selector", 'input[aria-label="Select %s"]' % ann["id"]).click()
    c.button("Mark black").click()
    c.shows("1 entry marked black")
    expect(c.rest("boss", "GET", D + "/edit_adrbook/%s" % ann["id"]).get("type") == "black", "Ann is not marked black")
    # One entry's columns, read back; a number that is none is refused on
    # its field, which takes the focus, and the entry keeps its number.
    c.button("Ann Berg").click()
    number = c.rest("boss", "GET", D + "/edit_adrbook/%s" % ann["id"]).get("number")
    c.type("Number", "abc!")
    c.button("Save").click()
    c.problem_on("Number", "Enter a number or an account to dial.")
    expect(c.rest("boss", "GET", D + "/edit_adrbook/%s" % ann["id"]).get("number") == number, "Ann's number was changed")
    c.look("address-book-entry-refused")
    c.type("Number", "+1 555 010 1000")
    c.type("Company", "Berg & Co")
    melody = Select(c.wait_for(lambda: c.field("Ring melody") if c.field("Ring melody").tag_name == "select" else None,
                               "the melody is no choice of ring tones"))
    tone = melody.options[1].get_property("value") if len(melody.options) > 1 else ""
    if tone:
        melody.select_by_index(1)
    c.button("Save").click()
    c.shows("Entry saved")
    stored = c.rest("boss", "GET", D + "/edit_adrbook/%s" % ann["id"])
    expect((stored.get("company"), stored.get("melody")) == ("Berg & Co", tone), "the entry reads %r" % stored)
    c.button("Close").click()


def music_on_hold():
    c.link("Music on hold").click()
    c.type("Name of a new source", "Jazz")
    c.button("Create source").click()
    c.shows("Source Jazz")
    source = next(r for r in c.rest("boss", "GET", D + "/moh").items() if isinstance(r[1], dict) and r[1].get("name") == "Jazz")
    wave_path = D + "/wave/moh/" + source[0]
    mp3 = os.path.join(c.directory, "jazz.mp3")
    subprocess.run(["ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                    "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", mp3], check=True, timeout=30)
    c.field("Upload Jazz").send_keys(mp3)
    c.shows("Jazz uploaded.")
    stored = c.fetched("boss", wave_path)
    expect(stored, "no sound is served for the source")
    with wave.open(io.BytesIO(stored)) as w:
        form = (w.getnchannels(), w.getframerate(), round(w.getnframes() / w.getframerate()))
    expect(form == (1, 8000, 2), "the source's sound is %r" % (form,))
    # A text file is refused and the stored sound stays.
    text = os.path.join(c.directory, "notes.txt")
    with open(text, "w", encoding="utf-8") as f:
        f.write("no sound here\n")
    c.field("Upload Jazz").send_keys(text)
    c.shows("This file is no sound the browser can read. Nothing was sent.")
    expect(c.fetched("boss", wave_path) == stored, "the stored sound changed after a text file")
    # A key action.
    c.choose("Key 1: action", "dial")
    c.type("Key 1: number, text or address", "101")
    c.type("Volume (dB)", "-3")
    c.button("Save").click()
    c.shows("Jazz saved")
    row = c.rest("boss", "GET", D + "/moh")[source[0]]
    expect((row["act1"], row["key1"], row["volume"]) == ("dial", "101", "-3"), "the source reads %r" % row)
    c.look("music-on-hold")


def no_summary():
    """No message of the grid as a whole besides its row's own."""
    told = c.driver.find_element("tag name", "body").text
    for summary in ("Every key needs", "Every model needs"):
        expect(summary not in told, "the page adds %r" % summary)


def key_templates():
    c.link("Key templates").click()
    c.button("Front").click()
    c.shows("On the phones of 101")
    # Keys stored in the older form, by position, are read into the grid.
    c.wait_for(lambda: c.field("Key 1: Type").get_attribute("value") == "blf", "Front's key 1 is not read")
    expect(c.field("Key 1: Value").get_attribute("value") == "101", "Front's key 1 has no value")
    c.button("Close the template").click()
    c.type("Name of a new template", "Back")
    c.button("Create template").click()
    c.shows("Template Back")
    # Keys added by keyboard: the new row takes the focus, Tab goes on to
    # its type.
    c.button("Add a key").click()
    c.focus_on(label="Key 1: Position")
    c.keys(Keys.TAB)
    c.focus_on(label="Key 1: Type")
    c.choose("Key 1: Type", "Extension (busy lamp)")
    # A busy lamp's value is one of the domain's extensions, chosen.
    c.choose("Key 1: Value", "101")
    c.type("Key 1: Label", "Alice")
    c.button("Add a key").click()
    c.focus_on(label="Key 2: Position")
    # Two keys on one position are refused on their rows; the focus goes
    # to the first of them.
    c.keys(Keys.BACKSPACE, "1")
    c.button("Save").click()
    c.shows("Another key has this position")
    c.focus_on(label="Key 1: Position", invalid=True)
    no_summary()
    c.type("Key 2: Position", "2")
    c.type("Key 2: Value", "+4930123")
    c.labelled_button("Move Key 2 up").click()
    c.button("Add a model").click()
    c.focus_on(label="Model 1: Vendor")
    c.keys("Yealink", Keys.TAB, "SIP-T46S")
    c.button("Save").click()
    c.shows("Back saved")
    back = next(x for x in c.rest("boss", "GET", D + "/button_templates") if x["name"] == "Back")
    empty = {"pickup": "", "identity": "", "mode": ""}
    expect(json.loads(back["buttons"]) == {"buttons": [{"number": "2", "type": "speed", "parameter": "+4930123", "label": "", **empty},
                                                       {"number": "1", "type": "extension", "parameter": "101", "label": "Alice", **empty}]},
           "Back's keys read %r" % back["buttons"])
    expect(json.loads(back["models"]) == [{"vendor": "Yealink", "model": "SIP-T46S"}], "Back's models read %r" % back["models"])
    c.shows("Yealink SIP-T46S")
    # A key's value is picked by its type: a busy lamp among the domain's
    # extensions, a park key among its orbits, a line key its line, a
    # speed dial a number typed (refused on its row when it is none) or an
    # account offered; a hold key takes nothing offered.
    options = lambda label: c.driver.execute_script(  # noqa: E731
        'const e = arguments[0]; return e.tagName === "SELECT" ? [...e.options].map((o) => o.textContent) : null', c.field(label))
    c.wait_for(lambda: "101" in (options("Key 2: Value") or []), lambda: "the busy lamp's value offers %r" % options("Key 2: Value"))
    c.choose("Key 2: Type", "Park orbit")
    # (The busy lamp's 101 stays offered, as the value the key holds.)
    c.wait_for(lambda: options("Key 2: Value") == ["None chosen", "700", "101"], lambda: "the park key offers %r" % options("Key 2: Value"))
    c.choose("Key 2: Value", "700")
    offered = lambda label: c.driver.execute_script(  # noqa: E731
        'const list = document.getElementById(arguments[0].getAttribute("list")); '
        'return list ? [...list.options].map((o) => o.value) : []', c.field(label))
    c.choose("Key 1: Type", "Hold")
    c.wait_for(lambda: offered("Key 1: Value") == [], lambda: "a hold key's value offers %r" % offered("Key 1: Value"))
    c.choose("Key 1: Type", "Speed dial")
    c.wait_for(lambda: "101" in offered("Key 1: Value"), lambda: "a speed dial offers %r" % offered("Key 1: Value"))
    c.type("Key 1: Value", "<101>")
    c.button("Save").click()
    c.shows("Enter a number or an account to dial.")
    # The refusal stands beside the wrong cell, the focus there, and no
    # message on what the row does not lack.
    c.focus_on(label="Key 1: Value", invalid=True)
    no_summary()
    c.look("key-template-cell-refused")
    c.type("Key 1: Value", "+4930123")
    c.button("Add a key").click()
    c.choose("Key 3: Type", "Own line")
    c.wait_for(lambda: options("Key 3: Value") == ["Line 1", "Line 2", "Line 3", "Line 4"],
               lambda: "a line key offers %r" % options("Key 3: Value"))
    c.choose("Key 3: Value", "Line 2")
    c.look("key-template-values")
    # The models' default keys: a row per model with its key positions.
    c.button("Add a model's default keys").click()
    c.focus_on(label="Default keys 1: Vendor")
    c.keys("Yealink", Keys.TAB, "SIP-T46S", Keys.TAB, "1,2")
    c.button("Save").click()
    c.shows("Write the key positions as numbers separated by blanks")
    c.focus_on(label="Default keys 1: Key positions", invalid=True)
    no_summary()
    c.type("Default keys 1: Key positions", "1 2")
    c.button("Save").click()
    c.shows("Back saved")
    back = next(x for x in c.rest("boss", "GET", D + "/button_templates") if x["name"] == "Back")
    expect(json.loads(back["defaults"]) == [{"vendor": "Yealink", "model": "SIP-T46S", "buttons": {"buttons": [{"number": "1"},
                                                                                                       {"number": "2"}]}}],
           "Back's default keys read %r" % back["defaults"])
    keys = [(k["number"], k["type"], k["parameter"], k["identity"]) for k in json.loads(back["buttons"])["buttons"]]
    expect(keys == [("2", "speed", "+4930123", ""), ("1", "park", "700", ""), ("3", "private", "", "2")],
           "Back's keys read %r" % keys)
    c.look("key-templates")
    c.button("Delete template Back").click()
    c.confirm("Delete")
    c.shows("Back deleted")
    expect(not [x for x in c.rest("boss", "GET", D + "/button_templates") if x["name"] == "Back"], "Back is still there")
    c.driver.find_element("css selector", "details.catalogue summary").click()
    c.button("Show the models").click()
    c.wait_for(lambda: any(x in c.text() for x in ("No phone-model script is installed", "The catalogue lists no models",
                                                     "Yealink")), "the catalogue shows nothing")


def registration_summary():
    c.link("Registration summary").click()
    c.button("Show the summary").click()
    c.shows("Pick at least one extension")
    c.type_offered("Extensions", "101")
    c.button("Add").click()
    c.button("Show the summary").click()
    c.shows("Time registered")
    c.look("registration-summary")
    answer = c.rest("boss", "GET", D + "/reghist?ext=101&duration=86400&gap=0")
    shown = c.driver.execute_script('return [...document.querySelectorAll("main tbody tr")].map((r) => r.innerText)')
    expect(any(r.startswith("101") and ("%s %%" % answer["extensions"]["101"]["percent"]) in r for r in shown),
           "the summary shows %r, the server %r" % (shown, answer))


def png_bytes():
    """A 4x4 red PNG."""
    raw = b"".join(b"\0" + b"\xff\0\0" * 4 for _ in range(4))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def audio_and_images():
    c.link("Audio files").click()
    c.type("Type of the new file", "announcement")
    c.type("Description of the new file", "Welcome")
    c.button("Create audio file").click()
    c.shows("Audio file Welcome")
    entry = next(k for k, v in c.rest("boss", "GET", D + "/audio").items() if v.get("description") == "Welcome")
    stereo = os.path.join(c.directory, "welcome.wav")
    with wave.open(stereo, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"".join(struct.pack("<hh", (i * 300) % 20000 - 10000, 0) for i in range(44100)))
    c.field("Upload Welcome").send_keys(stereo)
    c.shows("Welcome uploaded.")
    with wave.open(io.BytesIO(c.fetched("boss", D + "/wave/audio/" + entry))) as w:
        form = (w.getnchannels(), w.getframerate(), round(w.getnframes() / w.getframerate()))
    expect(form == (1, 8000, 1), "the audio file's sound is %r" % (form,))
    c.look("audio-files")
    # The logo: a text file is refused, a PNG is previewed and stored.
    c.link("Images").click()
    text = os.path.join(c.directory, "logo.txt")
    with open(text, "w", encoding="utf-8") as f:
        f.write("no image\n")
    c.field("Image file").send_keys(text)
    c.shows("This file is no image; nothing was sent")
    png = os.path.join(c.directory, "logo.png")
    with open(png, "wb") as f:
        f.write(png_bytes())
    c.field("Image file").send_keys(png)
    c.shows("The chosen image, not stored yet")
    c.button("Store the image").click()
    c.shows("The Logo was stored")
    expect(c.fetched("boss", D + "/image?category=logo") == png_bytes(), "the stored logo is not the PNG")
    c.look("images")


def settings():
    c.link("Domain settings").click()
    # The domain's music on hold is one of its sources, by name, and the
    # ringback tones what the system has; cell phones ring in the office
    # hours, chosen as words.
    c.choose("Music on hold", "Jazz")
    c.button("Save").click()
    c.shows("Settings saved")
    jazz = next(i for i, r in c.rest("boss", "GET", D + "/moh").items() if isinstance(r, dict) and r.get("name") == "Jazz")
    expect(c.rest("boss", "GET", D + "/settings").get("moh") == jazz, "the domain's music on hold reads %r"
           % c.rest("boss", "GET", D + "/settings").get("moh"))
    c.tab("Forwarding and calls")
    c.type("Seconds before call forward on no answer", "25")
    c.choose("Ringback while busy", "The system's ringback tone")
    c.choose("Cell phone at night", "In the office hours")
    c.button("Save").click()
    c.shows("Settings saved")
    stored = c.rest("boss", "GET", D + "/settings")
    expect((stored.get("rbb"), stored.get("cell_night")) == ("$t/ringback.wav", "specify"),
           "the ringback and cell rule read %r" % {k: stored.get(k) for k in ("rbb", "cell_night")})
    c.look("domain-settings")
    # A country code that is no number and a call-record time that is no
    # time: each refused on its field, which takes the focus; nothing stored.
    for tab, label, typed, said, column in (
            ("Numbers and caller ID", "Country code", "abc", "Enter a whole number.", "country_code"),
            ("Recording and call records", "Time of the call-record e-mail", "yesterday", "Enter times such as 8:00",
             "cdr_time")):
        c.tab(tab)
        before = c.rest("boss", "GET", D + "/settings").get(column)
        c.type(label, typed)
        c.button("Save").click()
        c.problem_on(label, said)
        expect(c.rest("boss", "GET", D + "/settings").get(column) == before,
               "the domain's %s reads %r" % (column, c.rest("boss", "GET", D + "/settings").get(column)))
        c.look("domain-settings-refused-" + column)
        c.type(label, before or "")
    c.tab("E-mail")
    c.type("SMTP password", "Smtp-Secret-7")
    c.button("Save").click()
    c.shows("Settings saved")
    stored = c.rest("boss", "GET", D + "/settings")
    expect(stored.get("cfn_timeout") == "25", "cfn_timeout reads %r" % stored.get("cfn_timeout"))
    expect("email_pass" not in stored, "the SMTP password was answered to the domain administrator")
    # A second save with the password left empty keeps it.
    c.type("Sender address", "pbx@pbx.test")
    c.button("Save").click()
    c.shows("Settings saved")
    c.log_in("sys", c.admin_name, c.admin_password)
    shown = c.rest("sys", "GET", D + "/settings")
    expect(shown.get("email_pass") == "Smtp-Secret-7" and shown.get("email_from") == "pbx@pbx.test",
           "the system administrator reads %r" % {k: shown.get(k) for k in ("email_pass", "email_from")})
    c.tab("Limits")
    expect(c.field("Most extensions").get_attribute("readonly") is not None, "max_extensions is writable")


def star_codes():
    c.tab("Star codes")
    c.type("Do not disturb on", "*78a")
    c.shows("A star code holds only digits, * and #")
    c.type("Do not disturb on", "*7878")
    c.type("Do not disturb off", "*7878")
    c.button("Save").click()
    # The doubled code stands on the field typed last, which takes the focus.
    c.shows("*7878 is the code of Do not disturb on already.")
    c.focus_on(label="Do not disturb off", invalid=True, why="the doubled code's field")
    expect(c.rest("boss", "GET", D + "/settings").get("code_dnde") != "*7878", "a doubled code was stored")
    c.type("Do not disturb off", "*7979")
    c.button("Save").click()
    c.shows("Settings saved")
    stored = c.rest("boss", "GET", D + "/settings")
    expect(stored.get("code_dnde") == "*7878" and stored.get("code_dndd") == "*7979", "the codes read %r"
           % {k: stored.get(k) for k in ("code_dnde", "code_dndd")})
    expect(c.rest("boss", "GET", U101 + "/dnd").get("state") is not True, "101 is in do not disturb already")
    dial("*7878")
    c.wait_for(lambda: c.rest("boss", "GET", U101 + "/dnd").get("state") is True, "*7878 did not turn DND on", seconds=15)


def dial(number):
    """baresip as 101 dials the number (without registering), its
    microphone silent."""
    silence = os.path.join(c.directory, "silence.wav")
    with wave.open(silence, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 8000)
    _, phone = baresip_peer.phone_of(c, "101", DOMAIN, "Sip-Pass-101x", 12, registers=False,
                                     command="/dial sip:%s@%s" % (number, DOMAIN), microphone=silence)
    c.dialers.append(phone)


def action_urls():
    c.tab("Action URLs")
    c.type("Call ends", "ftp://crm.example/call")
    c.shows("An action URL starts with http:// or https://")
    c.type("Call ends", "https://crm.example/call?id=$callid")
    c.button("Save").click()
    c.shows("Settings saved")
    answer = c.rest("boss", "GET", D + "/actionurl_settings")
    value = next(x["value"] for x in answer["settings"] if x["name"] == "acturl_call")
    expect(value == "https://crm.example/call?id=$callid", "acturl_call reads %r" % value)
    c.tab("Log levels")
    c.type("SIP", "5")
    c.type("General", "4")
    c.button("Save").click()
    c.shows("Settings saved")
    level = c.rest("boss", "GET", D + "/settings").get("log_level")
    expect(level == "general=4 sip=5", "log_level reads %r" % level)


def billing():
    # Without a billing script the read answers "no content", which the
    # screen shows as not set up without a failed load; an action has
    # nobody to do it.
    c.screen("Billing", "Billing is not set up", "domain-billing")
    expect(c.curl("boss", "GET", D + "/billing")[0] == 204, "D/billing without a script did not answer 204")
    expect(c.curl("boss", "POST", D + "/billing?action=update", {})[0] == 501, "an action without a script did not answer 501")
    expect("Credit" not in menu(), "a domain administrator sees Credit")
    status, _ = c.curl("boss", "GET", D + "/credit")
    expect(status == 403, "D/credit answered the domain administrator %d" % status)


def credit():
    c.without_session()
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.choose("Work in domain", DOMAIN)
    c.button("Switch").click()
    c.shows("Now working in pbx.test.")
    c.link("Credit").click()
    c.shows("Credit of pbx.test")
    before = float(c.rest("sys", "GET", D + "/credit") or 0)
    c.type("Amount", "12,50")
    c.button("Add to the credit").click()
    c.shows("An amount is a decimal number with a point")
    expect(not c.sent("POST", r"/credit"), "12,50 was sent")
    c.type("Amount", "12.50")
    c.button("Add to the credit").click()
    c.shows("12.50 added")
    after = float(c.rest("sys", "GET", D + "/credit"))
    expect(abs(after - before - 12.5) < 0.001, "the credit went from %r to %r" % (before, after))
    c.look("credit")
    # The phones provisioning has seen, and a binding from there.
    c.screen("Seen phones", "Phones provisioning has seen", "seen-phones")
    c.type("MAC address", "00:15:65:aa:bb:ee")
    c.choose("Domain", DOMAIN)
    c.pick("Extension", "10", "101")
    c.button("Bind").click()
    c.shows("001565AABBEE is bound to 101")
    expect(phone_row("001565AABBEE")["extensions"] == ["101"], "the seen-phones binding is not listed")
    # The system's levels of the domain screens, each looked at once read.
    c.screen("System plug-and-play parameters", "Backlight time (Yealink)", "system-parameters")
    for label, route in (("System file copies", "system-file-copies"), ("System music on hold", "system-music-on-hold"),
                         ("System audio files", "system-audio-files"), ("System images", "system-images")):
        c.link(label).click()
        c.wait('const m = document.querySelector("main [data-screen=%s]"); return !!m && !/Loading|geladen/.test(m.innerText)'
               % route, "%s was not read" % label)
        if route == "system-music-on-hold":
            c.shows("Name of a new source")
        c.look(route)


def menu():
    return [e.text.strip() for e in c.driver.find_elements("css selector", "nav a") if e.is_displayed()]


def refusals():
    c.without_session()
    c.sign_in("101@" + DOMAIN, "Web-Pass-101x", "usr_index.htm")
    # The user's own devices: the editor's Phones tab on 101's resources.
    c.link("Devices").click()
    c.shows("Phone " + MAC)
    c.shows("Add a contact that never expires")
    c.look("devices")
    shown = menu()
    for name in ("Phones", "Domain settings", "Billing", "Credit"):
        expect(name not in shown, "a user sees " + name)
    for route in ("phones", "domain-settings", "domain-billing", "credit"):
        c.open("usr_index.htm#/" + route)
        c.shows("This page is not available to you")
    c.log_in("bee", "bee@b.test", "Bee-Pass-33x")
    for method, path in (("GET", D + "/macs"), ("POST", D + "/syncrpc"), ("GET", D + "/check-sync"),
                         ("GET", D + "/settings"), ("GET", D + "/billing"), ("GET", U101 + "/registration")):
        status, _ = c.curl("bee", method, path)
        expect(status == 403, "%s %s answered another domain's administrator %d" % (method, path, status))


c.case("a MAC is bound and the phones resynced", phones)
c.case("the Phones tab of 101", phones_tab)
c.dialers = []
c.case("parameters and file copies reach the phone", parameters_and_copies)
c.case("the shared address book", address_book)
c.case("music on hold", music_on_hold)
c.case("key templates", key_templates, refusals=(r"button_templates\?id=all 501",))
c.case("the registration summary", registration_summary)
c.case("audio files and images", audio_and_images)
c.case("domain settings are saved, secrets write-only", settings)
c.case("star codes", star_codes)
c.case("action URLs and log levels", action_urls)
c.case("billing without a script", billing, refusals=(r"/credit 403",))
c.case("a system administrator adds credit", credit)
c.case("a user sees the own devices and none of the rest", refusals, refusals=(r"403",))
for dialer in c.dialers:
    if dialer.poll() is None:
        dialer.kill()
    dialer.wait(timeout=10)
c.finish()
