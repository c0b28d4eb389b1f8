#!/usr/bin/env python3
"""The monitoring screens' suite (client_monitoring_interop.cpp): the system
dashboard, read back over REST; the live calls of pbx.test and of every
domain, made by baresip phones (their consoles dial) and hung up in the
browser; and the refusal of other roles."""
import json
import os
import re
import socket
import time

import client
from client import expect

c = client.client_from_arguments()
BOSS, BOSS_PASSWORD = "boss@pbx.test", "Boss-Pass-19x"
with open(os.path.join(c.server_dir, "phones.json")) as f:
    PHONES = json.load(f)


def cell_texts(row_name):
    return c.driver.execute_script(
        'const row = [...document.querySelectorAll("section.list tbody tr")]'
        '.find((r) => r.cells[0].textContent.trim() === arguments[0]);'
        'return row ? [...row.cells].map((td) => td.textContent.trim()) : null;', row_name)


def system_dashboard():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.log_in("admin", c.admin_name, c.admin_password)
    c.link("System dashboard").click()
    status = c.rest("admin", "GET", "/rest/system/status")
    c.shows(status["version"])
    c.shows("%d of call objects" % status["obj_cdrs"])
    info = {d["name"]: d for d in c.rest("admin", "GET", "/rest/system/domaininfo")}
    c.wait_for(lambda: cell_texts("c.test"), "c.test is not listed")
    pbx = cell_texts("pbx.test")
    expect(pbx[2] == str(info["pbx.test"]["extensions"]) and pbx[3] == str(info["pbx.test"]["accounts"]),
           "pbx.test's row %s against %s" % (pbx, info["pbx.test"]))
    expect(pbx[4] == "%d %%" % info["pbx.test"]["registrations"] and pbx[6] == "off", "pbx.test's row %s" % pbx)
    expect(cell_texts("c.test")[4] == "no extensions", "c.test's row %s" % cell_texts("c.test"))
    # Each series draws the 240 slots the server gives; the quality chart is the server's image.
    series = c.rest("admin", "GET", "/rest/system/stats?type=calls")
    expect(len(series) == 240, "the calls series has %d slots" % len(series))
    c.wait('return document.querySelectorAll("figure.chart polyline").length === 5', "the five charts are not drawn")
    counts = c.driver.execute_script(
        'return [...document.querySelectorAll("figure.chart polyline")]'
        '.map((p) => p.getAttribute("points").trim().split(/\\s+/).length)')
    expect(counts == [240] * 5, "the charts draw %s points" % counts)
    c.wait('const i = document.querySelector("img.mos"); return i && i.complete && i.naturalWidth === 240',
           "the quality image did not load")
    c.look("system-dashboard")
    c.driver.execute_script('document.querySelector(".charts").scrollIntoView()')
    c.screenshot("system-dashboard-charts")
    # A domain opens in the administrator's session.
    c.button("pbx.test").click()
    c.wait('return document.querySelector(".current-domain")?.textContent === "pbx.test"', "pbx.test did not open")
    c.wait('return !!document.querySelector("main [data-screen=home]")', "the domain's start screen did not come")
    c.driver.refresh()
    c.wait('return document.querySelector(".current-domain")?.textContent === "pbx.test"', "the server did not keep pbx.test")


# The phones.
def phone_log(extension):
    with open(PHONES[extension]["dir"] + ".log", errors="replace") as f:
        return f.read()


def console(extension, command):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto((command + "\n").encode(), ("127.0.0.1", PHONES[extension]["console"]))


def call_ended(extension, before):
    """Whether the phone's log shows a call ended after its first `before`
    characters."""
    return re.search(r"terminated|BYE sip:", phone_log(extension)[before:])


def established(extension):
    return "Call established" in phone_log(extension) or "call established" in phone_log(extension)


def dial(caller, called, domain):
    console(caller, "/dial sip:%s@%s" % (called, domain))
    c.wait_for(lambda: established(called), "%s did not answer %s:\n%s" % (called, caller, phone_log(called)[-2000:]),
               seconds=10)


# The live calls on screen: the cells of every row.
CALL_ROWS = ('return [...document.querySelectorAll("section.list tbody tr")]'
             '.map((r) => [...r.cells].map((td) => td.textContent.trim()))')


def call_rows():
    return c.driver.execute_script(CALL_ROWS)


def live_calls_of_a_domain():
    c.sign_in(BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.link("Live calls").click()
    c.shows("No calls now.")
    dial("120", "121", "b.test")
    dial("110", "111", "pbx.test")
    answered = time.monotonic()
    rows = c.wait_for(lambda: [r for r in call_rows() if r[2] == "110, 111" and r[4] == "Connected"],
                      "the call of 110 to 111 is not shown: %s" % call_rows(), seconds=2)
    expect(time.monotonic() - answered <= 2, "the call came after %.1f s" % (time.monotonic() - answered))
    expect(rows[0][0] == "110" and rows[0][1] == "111", "the call shows %s" % rows[0])
    expect(len(call_rows()) == 1, "pbx.test's administrator sees other calls: %s" % call_rows())
    c.wait_for(lambda: re.fullmatch(r"0:0[1-9]", call_rows()[0][5]), "the duration does not run: %s" % call_rows())
    c.look("live-calls")


def live_calls_of_every_domain():
    c.sign_in(c.admin_name, c.admin_password, "reg_index.htm")
    c.link("Live calls of all domains").click()
    c.wait_for(lambda: sorted(r[0] for r in call_rows()) == ["b.test", "pbx.test"],
               "the calls of both domains are not shown: %s" % call_rows())
    b_call = [r for r in call_rows() if r[0] == "b.test"][0]
    expect(b_call[1:4] == ["120", "121", "120, 121"], "b.test's call shows %s" % b_call)
    c.look("system-calls")
    # The system administrator hangs up b.test's call.
    before = {n: len(phone_log(n)) for n in ("120", "121")}
    c.driver.execute_script(
        'const row = [...document.querySelectorAll("section.list tbody tr")].find((r) => r.cells[0].textContent === "b.test");'
        'row.querySelector("button.danger").click()')
    c.shows("Hang up this call?")
    c.driver.find_element("css selector", "dialog.confirm button.danger").click()
    for n in ("120", "121"):
        c.wait_for(lambda: call_ended(n, before[n]), "baresip %s did not end its call" % n, seconds=5)
    c.wait_for(lambda: [r[0] for r in call_rows()] == ["pbx.test"], "b.test's call stays listed: %s" % call_rows())


def hang_up_in_the_domain():
    c.sign_in(BOSS, BOSS_PASSWORD, "dom_index.htm")
    c.link("Live calls").click()
    # The domain's REST list first, then the snapshot with the legs' extensions.
    c.wait_for(lambda: [r[2] for r in call_rows()] == ["110, 111"], "pbx.test's call is not shown: %s" % call_rows())
    before = {n: len(phone_log(n)) for n in ("110", "111")}
    c.frames_sent()
    c.button("Hang up").click()
    c.shows("Hang up this call?")
    c.look("live-calls-confirm")
    c.driver.find_element("css selector", "dialog.confirm button.danger").click()
    for n in ("110", "111"):
        c.wait_for(lambda: call_ended(n, before[n]), "baresip %s did not end its call" % n, seconds=5)
    c.shows("No calls now.")
    expect(any('"clear-call"' in f for f in c.frames_sent()), "no clear-call was sent")
    # Leaving the screen ends the subscription.
    ended = lambda: len([f for f in c.frames_sent() if '"domain-calls"' in f and '"subscribe":false' in f])  # noqa: E731
    before_leaving = ended()
    c.link("Overview").click()
    c.wait_for(lambda: ended() > before_leaving, "leaving did not unsubscribe")


def domain_administrator_has_no_system_dashboard():
    c.sign_in(BOSS, BOSS_PASSWORD, "dom_index.htm")
    expect(not [a for a in c.driver.find_elements("css selector", "nav.menu a") if a.text == "System dashboard"],
           "a domain administrator has the system dashboard")
    c.open("dom_index.htm#/system-dashboard")
    c.shows("This page is not available to you.")
    c.log_in("boss", BOSS, BOSS_PASSWORD)
    for resource in ("/rest/system/status", "/rest/system/domaininfo", "/rest/system/stats?type=calls"):
        status, _ = c.curl("boss", "GET", resource)
        expect(status == 403, "a domain administrator's GET %s answered %d" % (resource, status))


c.case("the system dashboard shows the system, its domains and charts", system_dashboard)
c.case("a domain's administrator sees its call live", live_calls_of_a_domain)
c.case("the system administrator sees every domain's calls and hangs one up", live_calls_of_every_domain)
c.case("a domain's administrator hangs up a call", hang_up_in_the_domain)
c.case("a domain administrator gets no system dashboard", domain_administrator_has_no_system_dashboard)
c.finish()
