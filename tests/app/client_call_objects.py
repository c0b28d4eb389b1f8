#!/usr/bin/env python3
"""The domain administrators' call-object editors (client_call_objects_interop.cpp):
an auto attendant's settings and prompts, an IVR node and a hunt group with their dial tests
ringing baresip, a conference room's PINs, and a user kept out."""
import glob
import io
import json
import os
import re
import shutil
import subprocess
import time
import wave

import baresip_peer
import client
from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select
from selenium.webdriver.common.keys import Keys
from client import expect

c = client.client_from_arguments()
BOSS = ("boss", "boss@pbx.test", "Boss-Pass-19x")
WAVE = "/rest/attendant/70@pbx.test/wave/%d"
phones = baresip_peer.Phones(c.server_dir)


def editor(kind, name, title, look):
    """The editor of the call object `name`, opened from its kind's tab of
    the accounts."""
    c.link("Accounts").click()
    c.tab(kind)
    c.screen(name, title, look)


def pick(label, names):
    """Each of `names` picked in the account picker `label` (Enter adds)
    once the list offers it."""
    for name in names:
        c.type_offered(label, name).send_keys(Keys.ENTER)


def saved():
    c.button("Save").click()
    c.shows("Saved")
    # The form drawn anew, the focus is where the person saved.
    c.focus_on("after the save", text="Save")


def stored(name):
    return c.rest(BOSS[0], "GET", "/rest/domain/pbx.test/user_settings/" + name)


def refused_on_field(name, label, typed, said, column, look):
    """A value of the wrong form typed into the field `label` of the
    editor of `name`: Save refuses it on the field, which takes the focus,
    and the server keeps what it had (read back over REST); the field is
    emptied again."""
    before = stored(name).get(column)
    c.type(label, typed)
    c.button("Save").click()
    c.problem_on(label, said)
    expect(stored(name).get(column) == before, "%s's %s reads %r" % (name, column, stored(name).get(column)))
    c.look(look)
    c.type(label, before or "")


def prompt_bytes(n):
    """The bytes the server serves as prompt `n` (b"" when it has none)."""
    return c.fetched(BOSS[0], WAVE % n)


def wav_form(data):
    """(channels, rate, seconds) of a WAV file's bytes."""
    with wave.open(io.BytesIO(data)) as w:
        return w.getnchannels(), w.getframerate(), w.getnframes() / w.getframerate()


def sound_file(name, seconds, make):
    path = os.path.join(c.directory, name)
    make(path, seconds)
    return path


def stereo_wav(path, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        frames = int(44100 * seconds)
        w.writeframes(b"".join((((i * 300) % 20000) - 10000).to_bytes(2, "little", signed=True) * 2 for i in range(frames)))


def ogg(path, seconds):
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", path, "synth", str(seconds), "sine", "440"], check=True, timeout=30)


def stored_prompt(n, upload_label, path, seconds):
    c.field(upload_label).send_keys(path)
    c.shows(upload_label.replace("Upload ", "") + " uploaded.")
    channels, rate, length = wav_form(c.wait_for(lambda: prompt_bytes(n), "prompt %d was not stored" % n))
    expect((channels, rate) == (1, 8000), "prompt %d is %d channels at %d Hz" % (n, channels, rate))
    expect(abs(length - seconds) <= 0.05, "prompt %d lasts %.3f s, not %.3f s" % (n, length, seconds))


def attendant():
    c.sign_in_both(*BOSS, "dom_index.htm")
    c.screen("Call objects", "Reception", "call-objects")
    c.screen("70", "Auto attendant 70", "attendant")
    # Settings: the time-out (a number of seconds, a word refused on the
    # field, which takes the focus), key 1's digits and its destination
    # picked from the domain's accounts by keyboard, read back.
    c.type("Operator after", "soon")
    c.button("Save").click()
    c.shows("Enter a whole number.")
    c.focus_on(label="Operator after", invalid=True)
    c.type("Operator after", "15")
    saved()
    # The night service is a grid of rules over "flag" and "night": a rule
    # without its destination is refused on its row.
    c.button("Add a rule").click()
    c.choose("Rule 1: When", "While the service flag is on")
    c.type("Rule 1: Service flag, category or condition", "900")
    c.button("Save").click()
    c.shows("Give the rule's destination")
    c.type("Rule 1: Destination", "102")
    saved()
    row = stored("70")
    expect((row.get("flag"), row.get("night")) == ("900", "102"), "the rules read %r" % ((row.get("flag"), row.get("night")),))
    # The editor's sections are tabs, in the address.
    c.tab("Keys 0 to 4")
    c.wait('return location.hash.endsWith("/attendants/70/keys_low")', "the tab is not in the address")
    c.look("attendant-keys")
    c.type("Digits of key 1", "1")
    c.pick("Destination of key 1", "10", "101")
    expect(c.field("Destination of key 1").get_attribute("value") == "101", "the picked destination reads %r"
           % c.field("Destination of key 1").get_attribute("value"))
    saved()
    row = stored("70")
    expect((row.get("timeout"), row.get("input_1"), row.get("code_1")) == ("15", "1", "101"),
           "read back %r" % ((row.get("timeout"), row.get("input_1"), row.get("code_1")),))
    # Prompts: a 44.1 kHz stereo WAV as the main prompt and an Ogg file as
    # prompt 1 are stored as 8000 Hz mono WAV of the same length.
    c.tab("Prompts")
    stored_prompt(0, "Upload Main prompt", sound_file("stereo.wav", 1.25, stereo_wav), 1.25)
    if shutil.which("sox"):
        stored_prompt(1, "Upload Prompt 1", sound_file("tone.ogg", 1.5, ogg), 1.5)
    else:
        print("note: sox is not installed; the Ogg prompt is not tried")
    # A text file is refused with its message and the main prompt stays.
    before = prompt_bytes(0)
    text = os.path.join(c.directory, "notes.txt")
    with open(text, "w") as f:
        f.write("not a sound\n")
    c.field("Upload Main prompt").send_keys(text)
    c.shows("This file is no sound the browser can read. Nothing was sent.")
    c.screenshot("attendant-prompts")
    expect(prompt_bytes(0) == before, "the main prompt changed after a text file")
    # Delete asks first; cancelled it keeps, confirmed it deletes.
    c.button("Delete Main prompt").click()
    c.confirm("Cancel")
    expect(prompt_bytes(0) == before, "a cancelled delete changed the main prompt")
    c.button("Delete Main prompt").click()
    c.confirm("Delete")
    c.shows("Main prompt deleted.")
    c.wait_for(lambda: prompt_bytes(0) == b"", "the main prompt is still served")


def ivr_node():
    c.link("Call objects").click()
    c.screen("500", "IVR node 500", "ivr-node")
    c.type("Key patterns", "1xx")
    saved()
    row = stored("500")
    expect(row.get("match") == "1xx", "match reads back %r" % row.get("match"))
    # The node calls through its dial plan: one whose rule takes numbers
    # of 1 to the extension.
    plan = str(c.rest(BOSS[0], "POST", "/rest/domain/pbx.test/dialplans", {"name": "Inside"}))
    c.rest(BOSS[0], "POST", "/rest/domain/pbx.test/edit_dialplan?dialplan=" + plan,
           {"name": "Inside", "dps": [{"preference": "10", "trunk": "+", "pattern": "1*", "replacement": "1*"}]})
    c.rest(BOSS[0], "POST", "/rest/domain/pbx.test/user_settings/500", {"dial_plan": plan})
    # The dial test rings a phone: cancelled it sends nothing, confirmed
    # the node calls 101 showing 555.
    before = len(invites("101"))
    c.type("Number to call", "101")
    c.type("Caller number shown", "555")
    sent = c.asks_first("Dial test", "Dial test", "GET", r"/dial/", asks="This calls 101 now, showing 555 as the caller.",
                        done="The dial test to 101 was started.")
    expect(len(sent) == 1 and sent[0].endswith("/rest/ivrnode/500%40pbx.test/dial/101?ani=555"), "dial test sent %r" % sent)
    c.wait_for(lambda: len(invites("101")) > before, "101's phone got no INVITE from the IVR node")
    expect(from_user(invites("101")[before]) == "555", "101 was rung from %r" % invites("101")[before])
    # 101 answered the node: it hangs up, so that the pages after find it free.
    byes = trace("101").count("\nBYE sip:")
    phones.type("101", "/hangup")
    c.wait_for(lambda: trace("101").count("\nBYE sip:") > byes, "101 did not end the IVR node's call")


def trace(extension):
    """The SIP trace of the extension's baresip (phone_EXT.log), "" before it has one."""
    try:
        with open(os.path.join(c.server_dir, "phone_%s.log" % extension), encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def invites(extension):
    """The INVITEs the extension's baresip received, each as its header lines
    in one string."""
    return [part.replace("\r", "").split("\n\n")[0] for part in trace(extension).split("\nINVITE sip:")[1:]]


def from_user(invite):
    """The user part of the From header of an INVITE's header lines."""
    m = re.search(r"(?:^|\n)(?:From|f):[^\n]*?<?sips?:([^@;>\s]+)@", invite, re.I)
    return m.group(1) if m else None


def answered(extension):
    """How many INVITEs the extension's baresip answered with a 200 (its
    reason "Answering")."""
    return len(re.findall(r"SIP/2\.0 200 [^\r\n]*\r?\n(?:[^\r\n]+\r?\n)*?CSeq: *\d+ INVITE", trace(extension)))


def hunt_group():
    c.link("Accounts").click()
    c.tab("Hunt groups")
    c.button("New: Hunt group").click()
    c.type("Names, separated by blanks (for example 500/sales 501)", "600")
    c.type("Display name", "Sales")
    c.button("Create").click()
    c.shows("Created: 600")
    rows = c.rest(BOSS[0], "GET", "/rest/domain/pbx.test/hunts")
    expect(any(r.get("name") == "600" and "Sales" in json.dumps(r) for r in rows), "the hunt groups read %r" % rows)
    c.screen("600", "Hunt group 600", "hunt-group")
    # A member is an account or a number to dial: a text with brackets is
    # refused beside the picker.
    c.type("Members of stage 1", "<999>").send_keys(Keys.ENTER)
    c.shows("Enter a number or an account to dial.")
    c.pick("Members of stage 1", "10", "101")
    pick("Members of stage 1", ("102",))
    # 102 moves up, by a button named for what it shows and whom it moves.
    c.look("hunt-group-members")
    c.labelled_button("Move up 102").click()
    c.type("Ring time of stage 1", "10")
    saved()
    row = stored("600")
    expect((row.get("st1_ext"), row.get("st1_dur")) == ("102 101", "10"), "stage 1 reads %r" % row)
    before = {e: len(invites(e)) for e in ("101", "102")}
    c.type("Call from the number", "103")
    sent = c.asks_first("Dial test", "Dial test", "GET", r"/rest/hunt/",
                        asks="This rings the group's members now, for a call from 103.", done="The dial test from 103 was started.")
    expect(len(sent) == 1 and sent[0].endswith("/rest/hunt/600%40pbx.test/dial/103"), "dial test sent %r" % sent)
    for e in ("101", "102"):
        c.wait_for(lambda: len(invites(e)) > before[e], "%s's phone got no INVITE from the hunt group" % e)
        expect(from_user(invites(e)[before[e]]) == "103", "%s was rung from %r" % (e, invites(e)[before[e]]))


def agent_group():
    group = "/rest/domain/pbx.test/acds"
    editor("Agent groups", "700", "Agent group 700", "agent-group")
    refused_on_field("700", "Announcement gaps", "20 soon", "Enter a whole number.", "gap_time", "agent-group-refused")
    pick("Agents", ("101", "102"))
    saved()
    row = next(r for r in c.rest(BOSS[0], "GET", group) if r["name"] == "700")
    expect(sorted(row["all_agents"]) == ["101", "102"], "the group's agents read %r" % row)
    # Saving the agents logs them in, as the server does.
    login = lambda: c.rest(BOSS[0], "GET", "/rest/domain/pbx.test/account/102/acd_login?group=700")
    expect(login().get("loggedin") is True and "102" in row["agents"], "102's log-in reads %r" % login())
    c.labelled_button("Remove 102").click()
    c.button("Save").click()
    c.wait_for(lambda: "102" not in next(r for r in c.rest(BOSS[0], "GET", group) if r["name"] == "700")["all_agents"],
               "102 is still an agent")
    expect(login().get("loggedin") is False, "102's log-in reads %r" % login())
    # The editor is in tabs, as the attendant's: the timers in the first,
    # the keys, the other settings, the prompts, the call list.
    height = c.driver.execute_script('return document.querySelector("main").scrollHeight')
    expect(height < 4000, "the agent group's first tab is %d px tall" % height)
    # Its many other settings are split into parts, a tab each, none much
    # longer than three screens at a phone's width; there the tabs fold
    # into one menu that shows the current one.
    parts = [e.text for e in c.driver.find_elements(By.CSS_SELECTOR, '[role="tab"]') if e.text.startswith("More settings")]
    expect(len(parts) >= 4 and parts[0] == "More settings, part 1", "the other settings' tabs are %r" % parts)
    for part in parts:
        c.tab(part)
        c.shows("Agent group 700")
        c.look("agent-group-" + part.rsplit(" ", 1)[-1])
        c.driver.set_window_size(390, 900)
        try:
            menu = c.wait_for(lambda: c.field("Sections of the editor"), "no menu of the sections at 390 px")
            expect(Select(menu).first_selected_option.text == part, "the menu at 390 px shows %r, not %r"
                   % (Select(menu).first_selected_option.text, part))
            tall = c.driver.execute_script('return document.querySelector("main").scrollHeight')
            expect(tall < 3 * 900, "%s is %d px tall at 390 px" % (part, tall))
        finally:
            c.driver.set_window_size(1280, 900)
    c.tab("Call list and reports")
    # The outbound list: three added, one deleted, one reset.
    outbound = "/rest/acd/700%40pbx.test/outbound"
    c.type("Numbers, one per line", "+4930111\n+4930222\n+4930333")
    c.button("Add to the list").click()
    c.shows("3 numbers, page 1 of 1")
    entries = {e["number"]: e for e in c.rest(BOSS[0], "GET", outbound + "?page=1&size=10")}
    expect(len(entries) == 3, "the outbound list reads %r" % entries)
    first, second = sorted(entries)[:2]
    c.rest(BOSS[0], "POST", outbound, [{"id": entries[first]["id"], "status": "busy"}])
    c.labelled_button("Delete " + second).click()
    c.confirm("Delete")
    c.shows("2 numbers, page 1 of 1")
    c.labelled_button("Reset " + first).click()
    c.shows(first + " will be called again.")
    left = {e["number"]: e for e in c.rest(BOSS[0], "GET", outbound + "?page=1&size=10")}
    expect(len(left) == 2 and second not in left and left[first]["status"] == "", "the outbound list reads %r" % left)
    # The report e-mail, only when confirmed.
    c.type("Recipients", "report@pbx.test")
    c.asks_first("Send report", "Send report", "GET", r"/email/", cancelled="Nothing was sent.",
                 done="The report goes to report@pbx.test.")
    mail = os.path.join(os.getcwd(), "mail")
    c.wait_for(lambda: any("report@pbx.test" in open(f, encoding="utf-8").read()
                           for f in glob.glob(os.path.join(mail, "*.json"))), "no report e-mail reached aiosmtpd")
    # A caller key's argument takes the form of its action: words for a
    # redirect are refused by the server on the key's field, which takes
    # the focus, and nothing is stored; a number is.
    c.tab("Keys 0 to 4")
    c.type("Argument of key 1", "abc!")
    c.button("Save").click()
    c.problem_on("Argument of key 1", "Enter a number or an account to dial.")
    expect(stored("700").get("key1", "") == "", "700's key1 reads %r" % stored("700").get("key1"))
    c.look("agent-group-key-refused")
    c.type("Argument of key 1", "201")
    saved()
    expect(stored("700").get("key1") == "201", "700's key1 reads %r" % stored("700").get("key1"))


def paging_group():
    """Members answer "Page now"; a recording becomes a listed page message,
    and Stop posts the classic form "pagedel" for it with the session set
    to the group and back."""
    playback = "/rest/page/800%40pbx.test/playback"
    editor("Paging groups", "800", "Paging group 800", "paging-group")
    refused_on_field("800", "Multicast address", "999.1.1.1:99999", "Enter a host name or address", "ip",
                     "paging-group-refused")
    pick("Members", ("101", "102"))
    # The tone before a page is one of the domain's audio files, by id.
    c.choose("Start tone", "Chime")
    saved()
    row = stored("800")
    chime = next(f["id"] for f in c.rest(BOSS[0], "GET", "/rest/domain/pbx.test/audiofiles") if f["description"] == "Chime")
    expect((row.get("ext"), row.get("start_page_audio")) == ("101 102", str(chime)), "the group reads %r" % row)
    # Page now pages every member: cancelled nothing, confirmed both answer.
    before = {e: answered(e) for e in ("101", "102")}
    c.type("Text to speak", "Fire drill at noon")
    c.asks_first("Page the text", "Page", "POST", r"/playback", cancelled="Nobody was paged.", done="800 is paging its members.")
    for e in ("101", "102"):
        c.wait_for(lambda: answered(e) > before[e], "%s did not answer the page" % e, seconds=15)
    # A recording becomes a page message; stopping it removes it.
    path = os.path.join(c.directory, "drill.wav")
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", path, "synth", "30", "sine", "440"], check=True, timeout=30)
    before = {e: answered(e) for e in ("101", "102")}
    c.field("Page a recording").send_keys(path)
    c.confirm("Page")
    c.wait_for(lambda: c.rest(BOSS[0], "GET", playback), "the recording is no page message")
    c.button("Stop")
    for e in ("101", "102"):
        c.wait_for(lambda: answered(e) > before[e], "%s did not answer the recorded page" % e, seconds=15)
    c.button("Stop").click()
    c.confirm("Stop")
    c.shows("The message was stopped.")
    # The classic form reached the group, and the stopped message is gone
    # from the group's list; reopened, the editor lists none.
    c.wait_for(lambda: "Web interface requested to stop this paging" in open(
        os.path.join(c.server_dir, "server.log"), encoding="utf-8", errors="replace").read(), "no stop reached the group")
    c.wait_for(lambda: c.rest(BOSS[0], "GET", playback) == [], lambda: "the stopped message is still listed: %r" % c.rest(BOSS[0], "GET", playback))
    expect(c.rest(BOSS[0], "GET", "/rest/system/session").get("cuser", "") == "", "the session still works on 800")
    c.driver.refresh()
    c.shows("Paging group 800")
    c.shows("No page message.")


def service_flag():
    flags = "/rest/domain/pbx.test/srvflags"
    state = lambda: next(r for r in c.rest(BOSS[0], "GET", flags) if r["name"] == "900")["state"]
    editor("Service flags", "900", "Service flag 900", "service-flag")
    # The server reads any text and never complains: the browser refuses.
    # A range without its end is refused on the field, which takes the
    # focus; removed, the day has no range again.
    c.labelled_button("Add a time range to Monday").click()
    c.focus_on(label="Monday: start of range 1")
    c.keys("8")
    c.button("Save").click()
    c.shows("Write ranges such as")
    c.focus_on(label="Monday: start of range 1")
    expect(c.field("Monday: end of range 1").get_attribute("aria-invalid") == "true", "the missing end is not marked")
    c.labelled_button("Remove range 1 of Monday").click()
    c.type("Holidays", "31/31")
    c.button("Save").click()
    c.shows("Write dates such as")
    c.type("Holidays", "")
    c.choose("Set announcement", "Chime")
    c.choose("Announce through", "800 (Floor)")
    floor = next(g["id"] for g in c.rest(BOSS[0], "GET", "/rest/domain/pbx.test/paging") if g["name"] == "800")
    chime = next(f["id"] for f in c.rest(BOSS[0], "GET", "/rest/domain/pbx.test/audiofiles") if f["description"] == "Chime")
    c.labelled_button("Add a time range to Monday").click()
    c.type("Monday: start of range 1", "8:30")
    c.type("Monday: end of range 1", "12:00")
    c.labelled_button("Add a time range to Monday").click()
    c.focus_on(label="Monday: start of range 2")
    c.keys("13:00", Keys.TAB, "17:00")
    c.focus_on(label="Monday: end of range 2")
    c.type("Holidays", "12/24 24.12.2025")
    c.choose("Mode", "By the clock")
    c.type("Today's override", time.strftime("%Y %m %d") + " 0:00-24:00")
    c.choose("Set within the schedule", "On")
    saved()
    c.wait_for(lambda: state() is True, "the flag in clock mode is not on", seconds=15)
    c.choose("Mode", "Manual")
    switch = c.field("State")
    for _ in range(2 if not switch.is_selected() else 1):
        switch.click()
    saved()
    row = stored("900")
    expect((row.get("mode"), row.get("state"), row.get("mon"), row.get("audio1"), row.get("page"), row.get("invert")) ==
           ("", "false", "8:30-12:00 13:00-17:00", str(chime), str(floor), "true"), "the flag reads %r" % row)
    c.wait_for(lambda: state() is False, "the flag switched off by hand is on")


def park_orbit():
    editor("Park orbits", "950", "Park orbit 950", "park-orbit")
    refused_on_field("950", "Reminder after", "abc", "Enter a whole number.", "reminder", "park-orbit-refused")
    c.type("Reminder after", "60")
    c.type("Reminder destination", "101")
    # Its music on hold is one of the domain's sources, stored by id.
    c.choose("Music on hold", "Jazz")
    saved()
    row = stored("950")
    jazz = next(k for k, v in c.rest(BOSS[0], "GET", "/rest/domain/pbx.test/moh").items() if isinstance(v, dict) and v.get("name") == "Jazz")
    expect((row.get("name"), row.get("reminder"), row.get("destination"), row.get("moh")) == ("Lobby", "60", "101", jazz),
           "the orbit reads %r" % row)


def conference_pin():
    editor("Conference rooms", "850", "Weekly review", "conference")
    c.shows("Conference room 850")
    c.type("Participant PIN", "583920")
    saved()
    c.link("All call objects").click()
    c.link("850").click()
    c.shows("Conference room 850")
    expect(c.field("Participant PIN").get_attribute("value") == "", "the stored PIN is shown")
    c.button("Save").click()
    c.shows("Nothing was changed")
    c.log_in("super", c.admin_name, c.admin_password)
    c.rest("super", "POST", "/rest/system/config", {"rest_show_passwords": "true"})
    room = lambda: c.rest("super", "GET", "/rest/domain/pbx.test/user_settings/850")
    expect(room().get("upin") == "583920", "the user PIN reads %r" % room().get("upin"))
    c.field("Participant PIN").find_element(By.XPATH, "following-sibling::button").click()
    c.confirm("Clear")
    saved()
    expect(room().get("upin") == "", "the removed user PIN reads %r" % room().get("upin"))


def user_kept_out():
    c.sign_in("101@pbx.test", "Web-Pass-101x", "usr_index.htm")
    expect("Call objects" not in c.text(), "a user's menu offers the call objects")
    c.open("usr_index.htm#/call-objects/attendants/70")
    c.shows("This page is not available to you")
    c.log_in("u101", "101@pbx.test", "Web-Pass-101x")
    status, _ = c.curl("u101", "GET", "/rest/domain/pbx.test/user_settings/70")
    expect(status == 403, "a user's read of the attendant answered %d" % status)
    for dial in ("/rest/ivrnode/500@pbx.test/dial/101?ani=555", "/rest/hunt/600@pbx.test/dial/103"):
        status, _ = c.curl("u101", "GET", dial)
        expect(status == 403, "a user's dial test %s answered %d" % (dial, status))


def other_domain_kept_out():
    """An administrator of b.test finds no hunt group 600 in its own domain
    and is refused pbx.test's."""
    c.sign_in("bee@b.test", "Bee-Pass-33x", "dom_index.htm")
    c.open("dom_index.htm#/call-objects/hunts/600")
    c.wait("return !!document.querySelector('[data-screen=call-objects] [role=alert]')", "no refusal shown")
    expect("Stage 1" not in c.text(), "b.test's administrator sees pbx.test's hunt group")
    c.log_in("bee", "bee@b.test", "Bee-Pass-33x")
    for method, url in (("GET", "/rest/domain/pbx.test/user_settings/600"), ("GET", "/rest/hunt/600@pbx.test/dial/103"),
                        ("GET", "/rest/domain/pbx.test/hunts")):
        status, _ = c.curl("bee", method, url)
        expect(status == 403, "%s of b.test's administrator answered %d" % (url, status))


c.case("an attendant's settings and prompts are written in the browser and read back", attendant)
c.case("an IVR node's patterns are saved and its dial test, run only when confirmed, rings 101 from 555", ivr_node)
c.case("a paging group's members answer a spoken page, and its recorded message is stopped", paging_group)
c.case("a hunt group is made by name, its first stage picked from the extensions, and its dial test rings both", hunt_group)
c.case("an agent group's agents, outbound list, report e-mail and keys are kept in the browser", agent_group,
       refusals=(r"/rest/domain/pbx\.test/user_settings/700 400",))
c.case("a service flag's schedule is checked, its clock mode turns it on, and it is switched off by hand", service_flag)
c.case("a park orbit's reminder and destination are written and read back", park_orbit)
c.case("a conference room opens from the accounts; its user PIN is never shown, kept by an empty field and removed", conference_pin)
c.case("another domain's administrator gets no editor of 600, and its REST calls are refused", other_domain_kept_out,
       refusals=(r"/rest/domain/b\.test/user_settings/600 404",))
c.case("a user gets no call-object editor, and its REST calls and dial tests are refused", user_kept_out)
c.finish()
