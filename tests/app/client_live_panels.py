#!/usr/bin/env python3
"""The live panels (client_live_panels_interop.cpp): the operator console
of 120 and of 140 (who listens to a call), the agent panels of 130 (agent
of 800) and 140 (its manager), the wallboards and group figures, and the
front desk of "boss", in two headless Chromiums with 550 Hz microphone
files; baresip 110 (rings, 440 Hz), 111 (answers, 880 Hz), 112 (660 Hz)
and 150 (the room) on loopback.

"Hears" is the dominant frequency of what the browser phone's call plays
within 10 Hz (a WebAudio analyser on the remote track).  The panels are
walked in German at the end."""
import json
import os
import re
import sys
import time

import baresip_peer
import client
from client import expect
from selenium.webdriver.common.keys import Keys
from tone_power import power

ARGUMENTS = (
    "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
    "--use-file-for-fake-audio-capture=" + os.path.join(sys.argv[4], "microphone.wav"),
    "--allow-loopback-in-peer-connection", "--autoplay-policy=no-user-gesture-required")
c = client.client_from_arguments(arguments=ARGUMENTS)
# A failed wait tells the state of its calls' connections.
c.keep_connections()
PEERS = baresip_peer.Phones(c.server_dir)
AGENT = None  # 130's browser, started by the first case that needs it


def phone_on(browser):
    """Switches the browser phone on, unless it is on already (as the
    account left it), and waits for its registration."""
    switch = browser.driver.find_element("css selector", "[role=switch]")
    if switch.get_attribute("aria-checked") != "true":
        switch.click()
    browser.shows("Ready")


def hang_up(browser):
    for button in browser.driver.find_elements("css selector", "aside.phone section.call button.danger"):
        try:
            button.click()
        except Exception:  # noqa: BLE001 - the call went meanwhile
            pass


def dials(extension, number):
    """The phone dials the number; waits until its INVITE left (seen in its
    log).  The screens' times are counted from the server's stamp of the
    call's start (Client.call_stamps)."""
    sent = "INVITE sip:%s@pbx.test " % number
    before = PEERS.log(extension).count(sent)
    PEERS.type(extension, "/dial sip:%s@pbx.test" % number)
    c.wait_for(lambda: PEERS.log(extension).count(sent) > before,
               lambda: "%s sent no INVITE to %s:\n%s" % (extension, number, PEERS.log(extension)[-2000:]), 30)


def domain_calls():
    return json.dumps(c.rest("boss", "GET", "/rest/domain/pbx.test/calls"))


def no_calls():
    c.wait_for(lambda: domain_calls() == "[]", lambda: "calls are left: " + domain_calls(), 15)


def login_of(extension):
    return c.rest("boss", "GET", "/rest/domain/pbx.test/account/%s/acd_login?group=800" % extension)["loggedin"]


def no_rights():
    c.log_in("boss", "boss@pbx.test", "Boss-Pass-19x")
    c.sign_in("160@pbx.test", "Web-Pass-160x", "usr_index.htm")
    shown = c.menu()
    for name in ("Operator console", "Agent panel", "Wallboards", "Front desk"):
        expect(name not in shown, "160 is offered %s: %r" % (name, shown))
    c.log_in("130", "130@pbx.test", "Web-Pass-130x")
    status, _ = c.curl("130", "POST", "/rest/domain/pbx.test/account/131/acd_login?group=800", {"login": False})
    expect(status == 403, "130 changed 131's login: %d" % status)
    expect(login_of("131") is True, "131 was logged out")


def call_110_111_and_open_its_actions():
    """110 calls 111; once the console lists the call, its actions open."""
    PEERS.type("110", "/dial sip:111@pbx.test")
    c.wait_for(lambda: c.driver.execute_script(
        'return [...document.querySelectorAll("main table tr")].some((r) => r.innerText.includes("Ann Desk (110)")'
        ' && r.innerText.includes("111"))'), "the 110-111 call is not listed", 10)
    c.button("Actions").click()


def lamp_card(name):
    """The lines of the busy-lamp card of `name` ("Ben Desk (111)")."""
    return c.driver.execute_script(
        'const card = [...document.querySelectorAll("li.lamp-card")].find((l) =>'
        ' l.querySelector(".lamp-name").textContent === arguments[0]);'
        'return card ? [...card.querySelectorAll(".lamp-text, .lamp-more")].map((p) => p.textContent.trim()) : null', name)


def console():
    c.sign_in("120@pbx.test", "Web-Pass-120x", "usr_index.htm")
    phone_on(c)
    c.menu()
    c.link("Operator console").click()
    c.shows("Ben Desk (111)")
    # A lamp names a phone's registration as that, and the chat presence
    # as chat: 111's baresip is registered, 130 has no phone.
    c.wait_for(lambda: (lamp_card("Ben Desk (111)") or [])[1:] == ["Phone registered", "Chat: offline"],
               lambda: "111's lamp says %r" % lamp_card("Ben Desk (111)"))
    cards = c.driver.execute_script('return [...document.querySelectorAll("li.lamp-card")].map((l) => l.innerText)')
    expect(any("No phone registered" in card for card in cards), "no lamp says that no phone is registered: %r" % cards)
    c.rest("boss", "POST", "/rest/user/111@pbx.test/dnd", {"state": True, "reason": "Lunch", "expires": "eot"})
    c.shows("Do not disturb: Lunch", 5)
    c.look("operator-console")
    try:
        # The lamp rings within 2.5 s of the call's start (the server's
        # stamp of its INVITE), by the page's moment.
        c.stamp_when_shown("110 rings", "Ringing: Cy Caller (112)")
        dials("112", "110")
        c.shows("Ringing: Cy Caller (112)", 30)
        rang = time.monotonic()
        began = c.call_stamps("boss", "pbx.test", "112")[0]
        expect(began and c.stamped("110 rings") - began <= 2500,
               "110's lamp rang %s ms after the INVITE" % (began and c.stamped("110 rings") - began))
        # The server picks up a call that has rung for a second: counted
        # from the lamp, which the server lights after the call began.
        c.wait_for(lambda: time.monotonic() - rang > 1.2, "no second passed")
        c.labelled_button("Pick up the call ringing at Ann Desk (110)").click()
        c.shows("In call", client.CALL_UP_SECONDS)
        c.hears(660, seconds=10)
        c.button("Park the current call").click()
        c.shows("Parked on 700", 10)
        orbits = c.rest("boss", "GET", "/rest/user/120@pbx.test/orbits")
        expect(any(o["name"] == "700" and o["calls"] for o in orbits), "orbit 700 holds no call: %r" % orbits)
        c.shows("Cy Caller (112), parked", 15)
        # The caller's lamp says where it is parked, not whom it talked to.
        c.wait_for(lambda: (lamp_card("Cy Caller (112)") or [""])[0] == "Parked on 700",
                   lambda: "112's lamp says %r" % lamp_card("Cy Caller (112)"), 10)
        # Its seconds count on while it stays parked, and the domain's
        # calls list it (only 112 is on it once parked).
        c.wait_for(lambda: re.search(r"Cy Caller \(112\), parked 0:(0[2-9]|[1-5]\d)", c.text()),
                   lambda: "the parked call's time does not count on: %r" % re.findall(r"parked \S+", c.text()), 20)
        calls = lambda: c.rows('section[aria-labelledby="domain-calls-title"]')  # noqa: E731
        c.wait_for(lambda: any(row[:3] == ["Cy Caller (112)", "Ann Desk (110)", "112"] for row in calls()),
                   lambda: "the parked call is not among the domain's calls: %r" % calls(), 15)
        c.labelled_button("Retrieve the call parked on 700").click()
        c.shows("In call", client.CALL_UP_SECONDS)
        c.hears(660, seconds=10)
    finally:
        hang_up(c)
    no_calls()
    c.rest("boss", "POST", "/rest/user/111@pbx.test/dnd", {"state": False})
    # A call between 110 and 111 in the domain's calls, with 120's actions.
    try:
        call_110_111_and_open_its_actions()
        c.wait_for(lambda: any("Pick up the call" in (b.get_attribute("aria-label") or "")
                               for b in c.driver.find_elements("css selector", "main table button")),
                   "no pickup offered on the call")
        expect(not c.driver.find_elements("xpath", "//main//table//button[normalize-space()='Listen']"),
               "120 may listen without the right")
    finally:
        PEERS.type("110", "/hangup")
    no_calls()


def listening():
    """140 listens to the 110-111 call from the console's list: its phone
    dials the call's listen string and hears both parties, and what they
    hear from then on holds nothing of 140's microphone."""
    c.sign_in("140@pbx.test", "Web-Pass-140x", "usr_index.htm")
    phone_on(c)
    c.menu()
    c.link("Operator console").click()
    try:
        call_110_111_and_open_its_actions()
        c.wait_for(lambda: c.driver.find_element("xpath", "//main//table//button[normalize-space()='Listen']"),
                   "140 is not offered to listen").click()
        c.shows("In call", client.CALL_UP_SECONDS)
        c.hears_all((440, 880), seconds=10)
        c.look("operator-console-in-call")
        parties = {"110": 880, "111": 440}  # each with the tone of the other
        heard = {e: len(baresip_peer.decoded(PEERS.phones[e]["dir"])) for e in parties}
        c.wait_for(lambda: all(len(baresip_peer.decoded(PEERS.phones[e]["dir"])) >= heard[e] + 8000 for e in parties),
                   "110 and 111 decoded no second more", 10)
        for extension, other in parties.items():
            since = baresip_peer.decoded(PEERS.phones[extension]["dir"])[heard[extension]:]
            expect(power(since, 550) * 100 < power(since, other), "%s hears 140" % extension)
    finally:
        hang_up(c)
        PEERS.type("110", "/hangup")
    no_calls()


def agent_browser():
    global AGENT
    if AGENT is None:
        AGENT = client.Client(c.base, c.spki, os.path.join(c.directory, "130"), arguments=ARGUMENTS)
        AGENT.server_dir = c.server_dir
        AGENT.keep_connections()
        AGENT.sign_in("130@pbx.test", "Web-Pass-130x", "usr_index.htm")
        phone_on(AGENT)
        AGENT.menu()
    return AGENT


def talks_two_seconds(b):
    """130 answers and talks for two seconds (the wallboard counts a call
    as answered from one second of talk on)."""
    b.shows("Incoming call")
    b.button("Answer").click()
    b.shows("In call", client.CALL_UP_SECONDS)
    answered = time.monotonic()
    b.hears(660, seconds=10)
    b.wait_for(lambda: time.monotonic() - answered > 2, "no time passed")


def answered_by_130(b):
    PEERS.type("112", "/dial sip:800@pbx.test")
    try:
        talks_two_seconds(b)
    finally:
        hang_up(b)
    no_calls()


def agents():
    b = agent_browser()
    b.link("Agent panel").click()
    b.shows("Sales (800)")
    b.look("agent-panel")
    expect(login_of("130") is True, "130 is not logged in at the start")
    b.button("Log out").click()
    b.shows("Logged out")
    expect(login_of("130") is False, "130 did not log out")
    b.close_notes()
    b.button("Log in").click()
    b.shows("Logged in")
    expect(login_of("130") is True, "130 did not log in")
    c.sign_in("140@pbx.test", "Web-Pass-140x", "usr_index.htm")
    c.menu()
    c.link("Agent panel").click()
    c.labelled_button("Log out 131 from 800")
    c.look("agent-panel-manager")
    c.labelled_button("Log out 131 from 800").click()
    c.shows("Logged out")
    expect(login_of("131") is False, "131 is still logged in")
    # 131 comes back by itself (here its administrator's request, as its
    # star code would): the manager's list follows without a reload.
    c.rest("boss", "POST", "/rest/domain/pbx.test/account/131/acd_login?group=800", {"login": True})
    expect(login_of("131") is True, "131 did not come back")
    c.labelled_button("Log out 131 from 800")
    c.rest("boss", "POST", "/rest/domain/pbx.test/account/131/acd_login?group=800", {"login": False})
    c.labelled_button("Log in 131 to 800")
    # The last agent may not leave (a minimum staff of one).
    b.close_notes()
    b.button("Log out").click()
    b.shows("Refused: the group's rules did not allow this change")
    expect(login_of("130") is True, "130 left as the last agent")
    # 112 calls the group: the manager follows its events, the agent reads
    # every 5 s, and 130's browser rings.
    try:
        # From the call's start (the server's stamp of its INVITE) to each
        # page's moment.
        c.stamp_when_shown("manager sees 112", "Cy Caller (112)")
        b.stamp_when_shown("agent sees 112", "Cy Caller (112)")
        dials("112", "800")
        c.shows("Cy Caller (112)", 30)
        b.shows("Cy Caller (112)", 30)
        began = c.call_stamps("boss", "pbx.test", "112")[0]
        expect(began, "the call of 112 is not listed: %r" % c.rest("boss", "GET", "/rest/domain/pbx.test/calls"))
        manager = (c.stamped("manager sees 112") - began) / 1000
        agent = (b.stamped("agent sees 112") - began) / 1000
        expect(manager <= 3, "the manager saw the caller after %.1f s" % manager)
        expect(agent <= 7, "the agent saw the caller after %.1f s" % agent)
        talks_two_seconds(b)
        # The manager is offered to listen to the agent's call (the dial
        # string of its rights) from the queue.
        c.wait_for(lambda: c.driver.execute_script(
            'return [...document.querySelectorAll("main table tr")].some((r) => r.innerText.includes("Cy Caller (112)")'
            ' && r.innerText.includes("130"))'), "the queue does not show 130 on the call", 8)
        c.button("Actions").click()
        c.labelled_button("Listen to the call Cy Caller (112) to 130")
    finally:
        hang_up(b)
    no_calls()
    answered_by_130(b)


def boards():
    # The records of a call are written just after it ended.
    answered = lambda: {a["agent"]: a["calls"] for a in c.rest("boss", "GET", "/rest/acd/800@pbx.test/stat")["agents"]}  # noqa: E731
    c.wait_for(lambda: answered().get("130") == 2, lambda: "the statistics count %r" % answered(), 10)
    b = agent_browser()
    b.link("Wallboards").click()
    try:
        b.wait_for(lambda: "Answered\n2" in b.text(), "", 15)
    except client.Failed:
        raise client.Failed("130's board does not show two answered calls:\n" + b.text()[-1500:])
    # The board's averages are the server's seconds, shown on a clock.
    board = c.rest("boss", "GET", "/rest/acd/800@pbx.test/wallboard")["acds"]["800"]["duration"]["average"]
    expect(board["talk"] >= 2, "the server's board: %r" % board)
    b.shows("Average wait\n%d:%02d" % divmod(int(board["ivr"]), 60))
    b.shows("Average talk\n%d:%02d" % divmod(int(board["talk"]), 60))
    b.look("wallboards")
    b.link("Agent panel").click()
    b.wait_for(lambda: b.driver.execute_script(
        'return [...document.querySelectorAll("summary")].find((s) => s.innerText.trim() === "Today\'s records")'),
        "no records to open").click()
    b.wait_for(lambda: b.driver.execute_script(
        'return [...document.querySelectorAll("main details table tbody tr")].filter((r) =>'
        ' r.innerText.includes("Cy Caller (112)") && r.innerText.includes("Answered")).length') == 2,
        "130's panel does not list the two answered calls of today")
    c.sign_in("boss@pbx.test", "Boss-Pass-19x", "dom_index.htm")
    c.link("Agent group figures").click()
    c.wait_for(lambda: "Answered\n2" in c.text(), "the group's board does not show two answered calls", 15)
    c.look("agent-group-boards")
    c.tab("Call records")
    c.wait_for(lambda: len(c.driver.find_elements("css selector", "main table tbody tr")) == 2,
               "the records page does not hold the two calls")
    c.tab("Statistics")
    c.wait_for(lambda: c.driver.execute_script(
        'return [...document.querySelectorAll("main table tbody tr")].some((r) => r.cells[0].innerText === "130"'
        ' && r.cells[1].innerText === "2")'), "the statistics do not show 130's two calls")
    # The statistics' average idle time comes in milliseconds, shown in seconds.
    stat = next(a for a in c.rest("boss", "GET", "/rest/acd/800@pbx.test/stat?days=1&idle=28800&date=" +
                                  time.strftime("%Y%m%d"))["agents"] if a["agent"] == "130")
    shown = c.driver.execute_script(
        'return [...document.querySelectorAll("main table tbody tr")].find((r) => r.cells[0].innerText === "130").innerText')
    expect(shown.split("\t") == ["130", "2", str(stat["missed"]), str(stat["talk"]), str(stat["hold"]),
                                  str((stat["idle"]["duration"] + 500) // 1000)],
           "130's statistics show %r for %r" % (shown, stat))


def without_calls_right():
    b = agent_browser()
    b.network()
    b.link("Operator console").click()
    b.shows("Your rights show no calls of the domain", 10)
    frames = [m["params"]["response"]["payloadData"] for m in b.network()
              if m.get("method") == "Network.webSocketFrameReceived"]
    expect(not any('"call-state"' in f for f in frames), "130 got call-state events")


def settings(room):
    return c.rest("boss", "GET", "/rest/domain/pbx.test/user_settings/%s" % room)


def value(all_settings, name):
    v = all_settings.get(name)
    return v.get("value") if isinstance(v, dict) else v


def desk():
    c.stay_signed_in("boss@pbx.test", "Boss-Pass-19x", "dom_index.htm")
    c.link("Front desk").click()
    c.shows("150")
    c.type("Room number", "150")
    c.button("Open the room").click()
    c.shows("Room 150")
    c.driver.execute_script('document.getElementById("room-title").scrollIntoView()')
    c.look("front-desk")
    # The names as a person types them, with a blank after the comma: the
    # stored first name has none.
    c.type("Guest name (last name, first name)", "Doe, Jane ")
    # A credit that is no amount is refused on its field, nothing sent.
    c.type("Credit to add", "abc")
    c.button("Check in").click()
    c.problem_on("Credit to add", "Enter an amount such as 12.50.")
    expect(value(settings("150"), "checked_in") != "true", "the room was checked in with the credit abc")
    c.look("front-desk-credit-refused")
    c.type("Credit to add", "20")
    c.button("Check in").click()
    c.shows("The guest is checked in", 5)
    s = settings("150")
    expect(value(s, "checked_in") == "true" and value(s, "display_name") == "Doe" and value(s, "first_name") == "Jane"
           and str(value(s, "credit")) in ("20", "20.00"), "the room reads %r" % s)
    # An incomplete time is refused on its field: nothing is sent, and the
    # desk is never told the call is set.
    # (The hour typed, the minutes cleared: the time input holds no value.)
    typed = c.type("Wake-up time", "07")
    typed.send_keys(Keys.DELETE)
    expect(typed.get_attribute("value") == "", "the time input holds %r" % typed.get_attribute("value"))
    c.button("Set the wake-up call").click()
    c.focus_on(label="Wake-up time", invalid=True)
    expect("The wake-up call is set" not in c.driver.find_element("tag name", "body").text, "an incomplete time was set")
    expect(not value(settings("150"), "wakeup"), "the wake-up time reads %r" % value(settings("150"), "wakeup"))
    c.look("front-desk-wakeup-refused")
    c.type("Wake-up time", "07:30")
    c.button("Set the wake-up call").click()
    c.shows("The wake-up call is set")
    # The server keeps the time without its leading zero.
    wakeup = value(settings("150"), "wakeup")
    expect(wakeup in ("07:30", "7:30"), "the wake-up time reads %r" % wakeup)
    c.button("Do not disturb on").click()
    c.shows("Do not disturb is on")
    before, ended = PEERS.log("150").count("Incoming call"), PEERS.log("112").count("closed")
    PEERS.type("112", "/dial sip:150@pbx.test")
    c.wait_for(lambda: PEERS.log("112").count("closed") > ended, lambda: "112's call to 150 did not end:\n" + PEERS.log("112")[-2000:], 10)
    no_calls()
    expect(PEERS.log("150").count("Incoming call") == before, "150 rang while do-not-disturb was on")
    c.button("Do not disturb off").click()
    c.shows("Do not disturb is off")
    # The question says what a check-out empties and what the room keeps,
    # its credit among it; so does the answer, from the room read back.
    credit = str(value(settings("150"), "credit"))
    c.button("Check out").click()
    c.shows("The room's number, passwords and credit (%s) stay." % credit)
    c.confirm("Check out")
    c.shows("The guest is checked out; the room keeps its credit of %s" % credit, 5)
    s = settings("150")
    expect(value(s, "display_name") in ("", None) and value(s, "checked_in") != "true", "the guest stays: %r" % s)
    expect(str(value(s, "credit")) == credit, "the credit after the check-out reads %r" % value(s, "credit"))
    expect(baresip_peer.registers(c, "150", "pbx.test", "secret150"), "150 no longer registers")
    c.type("Room number", "999")
    c.button("Open the room").click()
    c.shows("Room 999")
    c.button("Check in").click()
    c.shows("No such room: the domain has no account of this number.")
    # Another domain's room stays as it was.
    status, _ = c.curl("boss", "POST", "/rest/domain/b.test/room/250/checkin",
                       {"parameters": [{"name": "name", "value": "Roe,Rick"}]})
    expect(status == 403, "pbx.test's desk checked in b.test's room: %d" % status)
    c.log_in("bert", "bert@b.test", "Bert-Pass-19x")
    other = c.rest("bert", "GET", "/rest/domain/b.test/user_settings/250")
    expect(value(other, "display_name") in ("", None), "b.test's room changed: %r" % other)


def in_german():
    """The panels as German users read them: no English text."""
    for browser, walk in ((c, (("Rezeption", "Zimmer"), ("Kennzahlen der Agentengruppen", "Wandtafel"))),
                          (agent_browser(), (("Agentenplatz", "Warteschlange"), ("Wandtafeln", "Gruppen auf der Tafel"),
                                             ("Vermittlungsplatz", "Besetztlampen")))):
        browser.close_notes()
        browser.field("Language").send_keys("Deutsch")
        browser.shows("Abmelden")
        for menu, shows in walk:
            browser.link(menu).click()
            browser.shows(shows)
            browser.german(menu)


c.case("a user without rights has no panels", no_rights)
c.case("the operator console picks up, parks, retrieves and lists the domain's calls", console)
c.case("the supervisor listens to a call of the domain unheard", listening)
c.case("agents log in and out and see the queue", agents)
c.case("the wallboards, records and statistics agree", boards)
c.case("an operator without the call right sees the lamps only", without_calls_right)
c.case("the front desk checks a guest in and out", desk,
       refusals=(r"/rest/user/999(@|%40)pbx.test/log 40[34]", r"/rest/domain/pbx.test/user_settings/999 40[34]"))
c.case("the panels read German", in_german)
if AGENT is not None:
    AGENT.close()
c.finish()
