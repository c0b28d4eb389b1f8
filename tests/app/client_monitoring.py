#!/usr/bin/env python3
"""The monitoring screens' suite (client_monitoring_interop.cpp): the system
dashboard, read back over REST, and the refusal of other roles."""
import client
from client import expect

c = client.client_from_arguments()
BOSS, BOSS_PASSWORD = "boss@pbx.test", "Boss-Pass-19x"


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
    c.wait_for(lambda: cell_texts("b.test"), "b.test is not listed")
    pbx = cell_texts("pbx.test")
    expect(pbx[2] == str(info["pbx.test"]["extensions"]) and pbx[3] == str(info["pbx.test"]["accounts"]),
           "pbx.test's row %s against %s" % (pbx, info["pbx.test"]))
    expect(pbx[4] == "%d %%" % info["pbx.test"]["registrations"] and pbx[6] == "off", "pbx.test's row %s" % pbx)
    expect(cell_texts("b.test")[4] == "no extensions", "b.test's row %s" % cell_texts("b.test"))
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
c.case("a domain administrator gets no system dashboard", domain_administrator_has_no_system_dashboard)
c.finish()
